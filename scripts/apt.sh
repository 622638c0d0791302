# Sourced by the install scripts: Debian packages installed on demand.

# Installs the named packages. Without root, prints them and returns 1: the
# caller decides whether that is fatal. The package lists are fetched once per
# script run.
apt_install() {
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages: $* (install them, or run as root)" >&2
    return 1
  fi
  [ -n "${_apt_updated:-}" ] || { apt-get update -qq; _apt_updated=1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}

# The archive URI of the machine's own apt entry for Debian release $1 (not
# -security, -updates), e.g. for debootstrap. Prints nothing when there is none.
debian_mirror() {
  local suite=$1 uris=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uris=$(awk -v s="$suite" '
      /^$/ { if (types ~ /(^| )deb( |$)/ && suites ~ "(^| )" s "( |$)") print u; u=""; suites=""; types="" }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types=$0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); u=$0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites=$0 }
      END { if (types ~ /(^| )deb( |$)/ && suites ~ "(^| )" s "( |$)") print u }' \
      /etc/apt/sources.list.d/debian.sources | head -n1 | cut -d' ' -f1)
  fi
  if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
    uris=$(awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }' /etc/apt/sources.list)
  fi
  echo "$uris"
}
