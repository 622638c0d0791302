#!/usr/bin/env bash
# Cross-builds the libraries of frame conversion, libyuv and libjpeg-turbo, for
# 64-bit Windows from Debian's source packages, with the project's mingw-w64
# toolchain, into a cache outside the tree:
#
#   ${ORVEL_WINDOWS_CACHE:-~/.cache/orvel/windows}/libs/{include,lib}
#
# static libraries that the Windows build (cmake/mingw-w64-x86_64.cmake) finds
# there by itself. A library whose Debian version is already built is skipped;
# libjpeg-turbo gets its SIMD code where nasm is installed. With
# ORVEL_WINDOWS_TOOLCHAIN=ucrt, inside the Debian 13 root (ci/debian13/),
# they are built with the UCRT toolchain instead, for a module of that runtime.
#
#   scripts/build-windows-libs.sh [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/apt.sh"
jobs=${1:-$(nproc 2>/dev/null || echo 2)}
prefix=${ORVEL_WINDOWS_CACHE:-$HOME/.cache/orvel/windows}/libs
toolchain=$root/cmake/mingw-w64-x86_64.cmake
if [ "${ORVEL_WINDOWS_TOOLCHAIN:-}" = ucrt ]; then
  toolchain=$root/cmake/mingw-w64-ucrt-x86_64.cmake  # the root has what it needs
else
  "$root/scripts/install-windows-deps.sh"
fi
command -v dpkg-source >/dev/null || apt_install dpkg-dev
command -v nasm >/dev/null || apt_install nasm || echo "(libjpeg-turbo without its SIMD code)" >&2

mkdir -p "$prefix/include" "$prefix/lib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks the source package $1 in $work and prints its directory; empty when
# that version is already in the cache.
source_of() {
  local version
  version=$(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | head -n 1)
  [ -n "$version" ] || { echo "no source package $1 (is a deb-src line in the apt sources?)" >&2; exit 1; }
  [ -f "$prefix/.$1-$version" ] && return 0
  (cd "$work" && apt-get source -qq "$1" >/dev/null 2>&1) || { echo "apt-get source $1 failed" >&2; exit 1; }
  touch "$work/.$1-$version"
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

src=$(source_of libjpeg-turbo)
if [ -n "$src" ]; then
  echo "== libjpeg-turbo: $(basename "$src")"
  simd=OFF
  command -v nasm >/dev/null && simd=ON
  cmake -S "$src" -B "$work/jpeg" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/unused" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DWITH_SIMD=$simd >/dev/null
  cmake --build "$work/jpeg" -j"$jobs" --target turbojpeg-static >/dev/null
  cp "$src/turbojpeg.h" "$prefix/include/"
  cp "$work/jpeg/libturbojpeg.a" "$prefix/lib/"
  mv "$work"/.libjpeg-turbo-* "$prefix/"
fi

src=$(source_of libyuv)
if [ -n "$src" ]; then
  echo "== libyuv: $(basename "$src")"
  cmake -S "$src" -B "$work/yuv" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$work/unused" >/dev/null
  cmake --build "$work/yuv" -j"$jobs" --target yuv >/dev/null
  cp -r "$src/include/libyuv.h" "$src/include/libyuv" "$prefix/include/"
  cp "$work/yuv/libyuv.a" "$prefix/lib/"
  mv "$work"/.libyuv-* "$prefix/"
fi
echo "Windows libraries in $prefix"
