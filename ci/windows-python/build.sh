#!/usr/bin/env bash
# Builds a Windows (x86_64) CPython from Debian's source package with mingw-w64
# (3.13 with the UCRT toolchain inside the Debian 13 root, scripts/debian13/;
# 3.11 and 2.7 with the machine's own, against msvcrt), once: the result is
# cached under ORVEL_WINDOWS_PYTHON_CACHE (default /var/cache/orvel/windows-python)
# in a folder named for the version and a hash
# of this script and its patches, and reused while that folder is there.
# Prints the interpreter's folder (python.exe, the DLL, Lib, DLLs, include,
# libs) on standard output.
#
#   scripts/windows-python/build.sh 3.13|3.11|2.7
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=${1:?usage: $0 3.13|3.11|2.7}
case "$version" in
  3.13) package=python3.13 ;;
  3.11) package=python3.11 ;;
  2.7) package=python2.7 ;;
  *) echo "no Windows build of Python $version" >&2; exit 2 ;;
esac
nodot=${version/./}

cache=${ORVEL_WINDOWS_PYTHON_CACHE:-/var/cache/orvel/windows-python}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvel/windows-python
  mkdir -p "$cache"
fi
ucrt=""
[ "$version" = 2.7 ] || [ "$version" = 3.11 ] || ucrt=1
key=$(cat "$here"/build.sh "$here"/cpython"$nodot".sh "$here"/*.py "$here"/patches/"$version"/* \
        ${ucrt:+"$here"/../debian13/*.sh} | sha256sum | cut -c1-12)
prefix=$cache/cpython-$version-$key
if [ -x "$prefix/python.exe" ]; then
  touch "$prefix"  # in use: see the clean-up below
  echo "$prefix"
  exit 0
fi
if [ -n "$ucrt" ] && [ -z "${ORVEL_IN_DEBIAN13:-}" ]; then
  ORVEL_IN_DEBIAN13=1 exec "$here/../debian13/run.sh" "$here/build.sh" "$@"
fi

# One build of a version at a time; a second one waits, then finds it made.
exec 9>"$cache/.lock-$version"
flock -w 3600 9 || { echo "$cache/.lock-$version: still held after an hour" >&2; exit 1; }
if [ -x "$prefix/python.exe" ]; then
  echo "$prefix"
  exit 0
fi

jobs=${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 6 ] || jobs=6
cc=x86_64-w64-mingw32-gcc-posix
tools=x86_64-w64-mingw32
[ -z "$ucrt" ] || { cc=x86_64-w64-mingw32ucrt-gcc; tools=x86_64-w64-mingw32ucrt; }
host=x86_64-w64-mingw32
log() { echo "windows-python $version: $*" >&2; }

# Sources: Debian's, fetched once into the cache.
sources=$cache/sources
mkdir -p "$sources"
fetch() {  # package -> the upstream tarball
  local orig
  orig=$(ls "$sources"/"$1"_*.orig.tar.* 2>/dev/null | head -n1 || true)
  if [ -z "$orig" ]; then
    "$here"/deb-src.sh
    (cd "$sources" && apt-get source --download-only -qq "$1" >&2)
    orig=$(ls "$sources"/"$1"_*.orig.tar.* | head -n1)
  fi
  echo "$orig"
}

work=$(mktemp -d "$cache/build-$version.XXXXXX")
trap 'rm -rf "$work"' EXIT
log "building in $work with $jobs jobs"
start=$SECONDS

# libffi for _ctypes, as a static library.
tar xf "$(fetch libffi)" -C "$work"
(cd "$work"/libffi-*/ && ./configure -q --host=$host CC=$cc AR=$tools-ar RANLIB=$tools-ranlib \
   --disable-shared --enable-static \
   --disable-docs --disable-multi-os-directory --prefix="$work/ffi" >/dev/null &&
 make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null)
log "libffi built ($((SECONDS - start)) s)"

# zlib for the core, as a static library of the same C runtime (the machine's
# libz-mingw-w64-dev is built against msvcrt).
if [ -n "$ucrt" ]; then
  zlib=$work/zlib
  mkdir -p "$zlib/src" "$zlib/include" "$zlib/lib"
  tar xf "$(fetch zlib)" -C "$zlib/src" --strip-components=1
  (cd "$zlib/src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
                             inffast inflate inftrees trees uncompr zutil; do
     $cc -O2 -w -c $c.c -o $c.o || exit 1
   done && $tools-ar rcs "$zlib/lib/libz.a" ./*.o && cp zlib.h zconf.h "$zlib/include/")
  log "zlib built ($((SECONDS - start)) s)"
fi

tar xf "$(fetch "$package")" -C "$work"
src=$(echo "$work"/Python-*/)
src=${src%/}
for patch in "$here"/patches/"$version"/*.patch; do
  patch -s -d "$src" -p1 < "$patch"
done

out=$work/out
mkdir -p "$out"/{DLLs,include,libs,Lib/site-packages}
objs=$work/obj
mkdir -p "$objs"

# Compiles the "source|extra flags" lines on standard input into $objs, in
# parallel (a makefile of its own, so that per-file flags stay shell-quoted),
# with the common flags in $1. Prints nothing but the compiler's complaints.
compile_all() {
  local mk=$work/compile.mk all="" file extra obj
  : > "$mk"
  while IFS= read -r line; do
    file=${line%%|*}
    extra=""
    [ "$file" = "$line" ] || extra=${line#*|}
    obj=$objs/$(echo "${file%.c}" | tr / _).o
    all="$all $obj"
    printf '%s:\n\t%s %s %s -c %s -o %s\n' "$obj" "$cc" "$1" "$extra" "$src/$file" "$obj" >> "$mk"
  done
  printf 'all:%s\n' "$all" >> "$mk"
  make -s -k -j"$jobs" -f "$mk" all
}

. "$here/cpython$nodot.sh"

rm -rf "$prefix.tmp"
mv "$out" "$prefix.tmp"
mv "$prefix.tmp" "$prefix"
# Builds of this version from other scripts go once no run has used them for a
# day (a work tree on another branch may still be running its tests in one).
find "$cache" -maxdepth 1 -name "cpython-$version-*" ! -name "${prefix##*/}" ! -name "*.tmp" \
  -mmin +1440 -exec rm -rf {} +
log "done in $((SECONDS - start)) s: $prefix"
echo "$prefix"
