#!/usr/bin/env bash
# Runs a command inside the Debian 13 root (root.sh) through chroot, in a mount
# namespace of its own, with the work tree, /tmp and the Windows caches seen
# at the same paths as outside, so that what it builds or runs names the same
# files on both sides. The mounts end with the command. Needs root.
#
#   ci/debian13/run.sh COMMAND [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
root=$("$here/root.sh")
shared=("$tree" /tmp /var/cache/orvel ${ORVEL_CHROOT_MOUNTS:-})
exec unshare --mount --propagation private -- bash -c '
  set -e
  root=$1; shift
  count=$1; shift
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  for ((i = 0; i < count; i++)); do
    mkdir -p "$root$1"
    mount --bind "$1" "$root$1"
    shift
  done
  cd "$PWD" 2>/dev/null || cd /
  exec chroot "$root" /usr/bin/env -C "$PWD" "$@"
' orvel-debian13 "$root" "${#shared[@]}" "${shared[@]}" "$@"
