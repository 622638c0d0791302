#!/usr/bin/env bash
# Builds the libraries of frame conversion, libyuv and libjpeg-turbo, as static
# archives of position-independent code from Debian's source packages, for a
# module that carries them inside (the wheel's): Debian's own static archives
# are not position-independent. Built once into a cache folder named for a hash
# of this script, ORVEL_STATIC_LIBS_CACHE (default /var/cache/orvel/static-libs),
# and reused while it is there. Prints the folder, which holds include/ and lib/.
#
#   scripts/build-static-libs.sh [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/apt.sh"
jobs=${1:-${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}}

cache=${ORVEL_STATIC_LIBS_CACHE:-/var/cache/orvel/static-libs}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvel/static-libs
  mkdir -p "$cache"
fi
key=$(sha256sum "$0" | cut -c1-12)
prefix=$cache/linux-x86_64-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
exec 9>"$prefix.lock"
flock -w 3600 9 || { echo "$prefix.lock: still held after an hour" >&2; exit 1; }
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "static libraries: $*" >&2; }
command -v dpkg-source >/dev/null || apt_install dpkg-dev >&2
command -v nasm >/dev/null || apt_install nasm >&2 || log "libjpeg-turbo without its SIMD code"
"$root/ci/windows-python/deb-src.sh" >&2

work=$(mktemp -d "$cache/.building-XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir -p "$out/include" "$out/lib"
fetch() {  # source package -> its unpacked folder
  (cd "$work" && apt-get source -qq "$1" >/dev/null 2>&1) || { log "apt-get source $1 failed"; exit 1; }
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}
# Each step's output goes to a log, shown when the step fails.
quiet() {
  "$@" >"$work/log" 2>&1 || { tail -n 30 "$work/log" >&2; log "failed: $*"; exit 1; }
}
pic=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$work/unused")

src=$(fetch libjpeg-turbo)
log "$(basename "$src")"
simd=OFF
command -v nasm >/dev/null && simd=ON
quiet cmake -S "$src" -B "$work/jpeg" "${pic[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
      -DWITH_JAVA=OFF -DWITH_SIMD=$simd
quiet cmake --build "$work/jpeg" -j"$jobs" --target turbojpeg-static
cp "$src/turbojpeg.h" "$out/include/"
cp "$work/jpeg/libturbojpeg.a" "$out/lib/"

src=$(fetch libyuv)
log "$(basename "$src")"
# Without libjpeg: Orvel decodes MJPG with libjpeg-turbo itself.
quiet cmake -S "$src" -B "$work/yuv" "${pic[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
quiet cmake --build "$work/yuv" -j"$jobs" --target yuv
cp -r "$src/include/libyuv.h" "$src/include/libyuv" "$out/include/"
cp "$work/yuv/libyuv.a" "$out/lib/"

touch "$out/.complete"
rm -rf "$prefix"
mv "$out" "$prefix"
echo "$prefix"
