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
