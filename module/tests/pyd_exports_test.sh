#!/usr/bin/env bash
# A Windows build of the module exports its init function and nothing else, and
# imports nothing from the interpreter's DLL that hands a C-runtime object across
# (a FILE*, a file descriptor): the module and the interpreter may use different
# C runtimes (msvcrt here, the UCRT in python.org's builds).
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
crossing=$("$objdump" -p "$pyd" | sed -n "/DLL Name: python$tag.dll/,/DLL Name:/p" |
           awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | grep -E 'File|fopen|_open|fstat|Fd|_fd|Print' || true)
if [ -n "$crossing" ]; then
  echo "FAILED: $pyd imports C-runtime-bound calls from python$tag.dll: $(echo $crossing)" >&2
  exit 1
fi
echo "$pyd imports no C-runtime-bound call from python$tag.dll"
