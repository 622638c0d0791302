#!/usr/bin/env bash
# Builds a free-threaded CPython 3.13 (configure --disable-gil) from Debian 13's
# python3.13 source package, once: the result is cached under
# ORVEL_FREE_THREADED_CACHE (default /var/cache/orvel/free-threaded-python) in a
# folder named for a hash of this script, and reused while that folder is there.
# Prints the interpreter's path (.../bin/python3.13t) on standard output.
#
#   scripts/free-threaded-python.sh
set -euo pipefail
cache=${ORVEL_FREE_THREADED_CACHE:-/var/cache/orvel/free-threaded-python}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvel/free-threaded-python
  mkdir -p "$cache"
fi
key=$(sha256sum "$0" | cut -c1-12)
prefix=$cache/cpython-3.13t-$key
python=$prefix/bin/python3.13t
log() { echo "free-threaded-python: $*" >&2; }

# One build at a time: a second run waits for the first and uses its result.
exec 9>"$cache/.lock"
flock -w 3600 9 || { log "another build holds $cache/.lock"; exit 1; }
if [ -x "$python" ]; then
  echo "$python"
  exit 0
fi

# Debian 13's source index is read into a private apt state, so the machine's
# own apt lists stay as they are; the archive is the one the machine uses.
sources=$cache/sources
mkdir -p "$sources"
orig=$(ls "$sources"/python3.13_*.orig.tar.* 2>/dev/null | head -n1 || true)
if [ -z "$orig" ]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  uri=${uri:-http://deb.debian.org/debian}
  apt_state=$(mktemp -d)
  trap 'rm -rf "$apt_state"' EXIT
  mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" >"$apt_state/sources.list"
  apt_options=(-o APT::Sandbox::User=root -o "Dir::Etc::SourceList=$apt_state/sources.list" -o "Dir::Etc::SourceParts=$apt_state/none"
               -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache")
  log "fetching Debian 13's python3.13 source package"
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$sources" && apt-get "${apt_options[@]}" source --download-only -qq python3.13 >&2)
  orig=$(ls "$sources"/python3.13_*.orig.tar.* | head -n1)
fi

jobs=${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 6 ] || jobs=6
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work" ${apt_state:+"$apt_state"}' EXIT
log "building $(basename "$orig") with --disable-gil in $work with $jobs jobs"
start=$SECONDS
tar xf "$orig" -C "$work"
src=$(ls -d "$work"/Python-3.13*/)
(cd "$src" && ./configure -q --disable-gil --prefix="$prefix" --with-ensurepip=install --disable-test-modules \
   >"$work/configure.log" 2>&1 && make -s -j"$jobs" >"$work/make.log" 2>&1 && make -s install >"$work/install.log" 2>&1) ||
  { tail -n 40 "$work"/*.log >&2; rm -rf "$prefix"; log "the build failed"; exit 1; }
"$python" -c 'import sys, sysconfig; assert sysconfig.get_config_var("Py_GIL_DISABLED"); assert not sys._is_gil_enabled()' ||
  { rm -rf "$prefix"; log "$python is not free-threaded"; exit 1; }
log "built in $((SECONDS - start)) s: $prefix"
echo "$python"
