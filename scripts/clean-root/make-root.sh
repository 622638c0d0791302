#!/usr/bin/env bash
# Makes a minimal Debian root (12, or the release named by ORVEL_ROOT_SUITE, e.g.
# trixie) with debootstrap (minbase) holding only the named packages and what
# they depend on, once: it is cached under
# ORVEL_ROOT_CACHE (default /var/cache/orvel/debian-roots) in a folder named for
# a hash of this script and the package list, and reused while that folder is
# there. The packages' .deb files are kept in the cache too, so that a second
# root with more packages downloads only what the first lacked. Prints the
# root's folder. Needs root (debootstrap, chroot).
#
#   scripts/clean-root/make-root.sh python3 [package...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../apt.sh"
[ $# -gt 0 ] || { echo "usage: $0 package..." >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "$0: a Debian root needs root (debootstrap, chroot)" >&2; exit 1; }
suite=${ORVEL_ROOT_SUITE:-bookworm}

cache=${ORVEL_ROOT_CACHE:-/var/cache/orvel/debian-roots}
mkdir -p "$cache/debs"
packages=$(printf '%s\n' "$@" | sort -u | paste -sd, -)
key=$( (cat "$0"; echo "$suite $packages") | sha256sum | cut -c1-12)
root=$cache/$suite-$key
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

command -v debootstrap >/dev/null || apt_install debootstrap >&2
# A release the machine has no entry for comes from the same archive as its own.
mirror=$(debian_mirror "$suite")
[ -n "$mirror" ] || mirror=$(. /etc/os-release && debian_mirror "$VERSION_CODENAME")
[ -n "$mirror" ] || { echo "no apt entry for Debian $suite to take the mirror from" >&2; exit 1; }

# One builder at a time for each root; a second one waits, then finds it made.
exec 9>"$root.lock"
flock -w 3600 9 || { echo "$root.lock: still held after an hour" >&2; exit 1; }
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
work=$(mktemp -d "$cache/.making-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "debootstrap $suite ($packages) from $mirror into $root" >&2
start=$SECONDS
debootstrap --variant=minbase --include="$packages" --cache-dir="$cache/debs" \
  "$suite" "$work/root" "$mirror" >"$work/log" 2>&1 || {
  tail -n 30 "$work/log" >&2
  echo "debootstrap failed" >&2
  exit 1
}
# apt's own copies are not needed to run anything; the cache has them.
rm -rf "$work/root/var/cache/apt/archives/"*.deb "$work/root/var/lib/apt/lists/"*_Packages
touch "$work/root/.complete"
rm -rf "$root"
mv "$work/root" "$root"
echo "root made in $((SECONDS - start)) s" >&2
echo "$root"
