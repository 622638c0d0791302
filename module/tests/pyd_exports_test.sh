#!/usr/bin/env bash
# A Windows build of the module exports its init function and nothing else.
#   pyd_exports_test.sh OBJDUMP Orvel.pyd TAG     (TAG 27 or 3x)
set -euo pipefail
objdump=$1
pyd=$2
tag=$3
case "$tag" in
  27) want=initOrvel ;;
  *) want=PyInit_Orvel ;;
esac
exports=$("$objdump" -p "$pyd" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
if [ "$exports" != "$want" ]; then
  echo "FAILED: $pyd exports [$(echo $exports)], not [$want] alone" >&2
  exit 1
fi
echo "$pyd exports $want only"
