#!/usr/bin/env bash
# Runs Windows programs under Wine, one after the other, in a fresh prefix of
# their own, headless, with the fake capture device registered; then removes the
# prefix (registrations persist in a prefix, so no run sees another's). Fails
# as soon as a program does.
#
#   ci/wine-run.sh BIN_DIR PROGRAM.exe...
#   ci/wine-run.sh BIN_DIR -- PROGRAM.exe ARGUMENT...   (one program, with arguments)
#
# The programs' output goes through a pipe: Wine hands a program an ordinary
# file as a standard stream that Python cannot use.
#
# With ORVEL_WINE=10 the programs run under Debian 13's Wine 10, inside the
# Debian 13 root (ci/debian13/), instead of the machine's own Wine. With
# ORVEL_WINE_DIR the programs run in that folder rather than in BIN_DIR (name
# them by their full paths then).
set -euo pipefail
if [ "${ORVEL_WINE:-}" = 10 ] && [ -z "${ORVEL_IN_DEBIAN13:-}" ]; then
  ORVEL_IN_DEBIAN13=1 exec "$(dirname "$0")/debian13/run.sh" "$(cd "$(dirname "$0")" && pwd)/wine-run.sh" "$@"
fi
bin=$1
shift

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvel-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 143' TERM INT  # a time limit's signal still removes the prefix

cd "$bin"
# The first command makes the prefix; its complaints about a missing 32-bit
# half are of no concern to 64-bit programs.
"$wine" regsvr32 /s orvel_fake_capture.dll >/dev/null 2>&1 || {
  echo "regsvr32 orvel_fake_capture.dll failed" >&2
  exit 1
}
cd "${ORVEL_WINE_DIR:-.}"
if [ "${1:-}" = -- ]; then
  shift
  "$wine" "$@" 2>&1 | cat
  exit
fi
for program in "$@"; do
  "$wine" "$program" 2>&1 | cat
done
