#!/usr/bin/env bash
# The symbols a Linux build exports. A module (the tree's, pip's, the wheels'):
# its init function and the stand-in's seam alone, no scenario, fault or probe
# function. The test library (liborvel_testing.so): the scenario and fault
# interface, every function the platform's headers declare with
# ORVEL_SCENARIO_API, which the Python tests reach through ctypes.
#   module_exports_test.sh shipped|testing SOURCE_DIR LIBRARY...
set -euo pipefail
kind=$1
source_dir=$2
shift 2
[ "$#" -gt 0 ] || { echo "FAILED: no library given" >&2; exit 1; }

interface=$(grep -rhE 'ORVEL_SCENARIO_API [^#]*\(' "$source_dir/platform" --include='*.h' |
            grep -oE 'orvel_[a-z0-9_]+ *\(' | tr -d ' (' | sort -u)
[ "$(echo "$interface" | wc -l)" -gt 20 ] || { echo "FAILED: no scenario interface found in the headers" >&2; exit 1; }

for library in "$@"; do
  case "$library" in
    *.so) ;;
    *) echo "FAILED: $library is not a Linux library" >&2; exit 1 ;;
  esac
  exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
  case "$kind" in
    shipped)
      # Python 2's module is initOrvel, 3's PyInit_Orvel: whichever it defines.
      init=$(echo "$exported" | grep -xE 'PyInit_Orvel|initOrvel' || true)
      [ -n "$init" ] || { echo "FAILED: $library exports no init function" >&2; exit 1; }
      if echo "$exported" | grep -qE '^orvel_(scenario|fault|faults|call|live|com|graph|device|camera)_'; then
        echo "FAILED: $library carries the test interface:" >&2
        echo "$exported" | grep -E '^orvel_' | sed 's/^/  /' >&2
        exit 1
      fi
      want=$(printf '%s\norvel_test_seam\n' "$init" | sort)
      what="$init and the seam"
      ;;
    testing)
      want=$interface
      what="the scenario interface"
      ;;
    *) echo "usage: $0 shipped|testing SOURCE_DIR LIBRARY..." >&2; exit 2 ;;
  esac
  if [ "$exported" != "$want" ]; then
    echo "FAILED: $library ($kind) exports what it should not, or lacks what it should:" >&2
    diff <(echo "$want") <(echo "$exported") | sed -n 's/^>/  extra:/p; s/^</  missing:/p' >&2
    exit 1
  fi
  echo "$library exports $(echo "$exported" | wc -l) symbols: $what"
done
