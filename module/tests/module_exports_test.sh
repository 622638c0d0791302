#!/usr/bin/env bash
# The symbols a Linux build of the module exports: a shipped module (pip's, the
# wheels') its init function alone; the tree's test build that and the stand-in's
# scenario and fault interface, every function its headers declare with
# ORVEL_SCENARIO_API, which the Python tests reach through ctypes.
#   module_exports_test.sh shipped|test SOURCE_DIR MODULE...
set -euo pipefail
kind=$1
source_dir=$2
shift 2
[ "$#" -gt 0 ] || { echo "FAILED: no module given" >&2; exit 1; }

interface=$(grep -rhE 'ORVEL_SCENARIO_API [^#]*\(' "$source_dir/platform" --include='*.h' |
            grep -oE 'orvel_[a-z0-9_]+ *\(' | tr -d ' (' | sort -u)
[ "$(echo "$interface" | wc -l)" -gt 20 ] || { echo "FAILED: no scenario interface found in the headers" >&2; exit 1; }

for module in "$@"; do
  case "$module" in
    *.so) ;;
    *) echo "FAILED: $module is not a Linux module" >&2; exit 1 ;;
  esac
  # Python 2's module is initOrvel, 3's PyInit_Orvel: whichever it defines.
  init=$(nm -D --defined-only "$module" | awk '$3 ~ /^(PyInit_Orvel|initOrvel)$/ {print $3}')
  [ -n "$init" ] || { echo "FAILED: $module exports no init function" >&2; exit 1; }
  case "$kind" in
    shipped) want=$init ;;
    test) want=$(printf '%s\n%s\n' "$init" "$interface" | sort) ;;
    *) echo "usage: $0 shipped|test SOURCE_DIR MODULE..." >&2; exit 2 ;;
  esac
  exported=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
  if [ "$exported" != "$want" ]; then
    echo "FAILED: $module ($kind) exports what it should not, or lacks what it should:" >&2
    diff <(echo "$want") <(echo "$exported") | sed -n 's/^>/  extra:/p; s/^</  missing:/p' >&2
    exit 1
  fi
  echo "$module exports $(echo "$exported" | wc -l) symbols: $init$([ "$kind" = test ] && echo ' and the scenario interface')"
done
