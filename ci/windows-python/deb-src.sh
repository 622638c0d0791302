#!/usr/bin/env bash
# Makes Debian's source packages reachable for apt-get source: a deb-src entry
# with the same archive URIs as the machine's own binary entries, for this
# release's suite and the previous one's (Python 2.7 is only there). Does
# nothing when the entry is already in place.
set -euo pipefail
list=/etc/apt/sources.list.d/orvel-deb-src.sources
[ -f "$list" ] && exit 0
[ "$(id -u)" = 0 ] || { echo "deb-src entry missing: run $0 as root" >&2; exit 1; }

. /etc/os-release
suite=${VERSION_CODENAME:?no release codename in /etc/os-release}
case "$suite" in
  bookworm) previous=bullseye ;;
  trixie) previous=bookworm ;;
  *) previous="" ;;
esac

# The URIs of the machine's entry for the release itself (not -security).
uris=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  uris=$(awk -v s="$suite" '
    /^$/ { if (suites ~ "(^| )" s "( |$)") print u; u=""; suites="" }
    /^URIs:/ { sub(/^URIs:[ \t]*/, ""); u=$0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites=$0 }
    END { if (suites ~ "(^| )" s "( |$)") print u }' /etc/apt/sources.list.d/debian.sources | head -n1)
fi
if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
  uris=$(awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$uris" ] || { echo "no apt entry for $suite found to copy" >&2; exit 1; }

cat > "$list" <<END
Types: deb-src
URIs: $uris
Suites: $suite $previous
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
END
apt-get update -qq
