#!/usr/bin/env bash
# A Windows build of the module exports its init function and nothing else, and
# imports nothing from the interpreter's DLL that hands a C-runtime object across
# (a FILE*, a file descriptor), and frees what the interpreter allocates only
# through the interpreter: the module and the interpreter may use different C
# runtimes (msvcrt in our 3.11 and 2.7, the UCRT in our 3.13 and python.org's).
# TAG 3 names the Limited API module: it links python3.dll alone, no versioned
# interpreter DLL, and the UCRT (api-ms-win-crt-*), not msvcrt.
#   pyd_exports_test.sh OBJDUMP Orvel.pyd TAG     (TAG 27, 3x or 3)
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
if [ "$tag" = 3 ]; then
  dlls=$("$objdump" -p "$pyd" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  if ! grep -qx python3.dll <<<"$dlls"; then
    echo "FAILED: $pyd does not import python3.dll" >&2
    exit 1
  fi
  wrong=$(grep -E '^python[0-9]+\.dll$|^msvc' <<<"$dlls" | grep -vx python3.dll || true)
  if [ -n "$wrong" ] || ! grep -q '^api-ms-win-crt-' <<<"$dlls"; then
    echo "FAILED: $pyd imports [$(echo $dlls)]: python3.dll and the UCRT wanted, no$(echo " $wrong")" >&2
    exit 1
  fi
  echo "$pyd imports python3.dll and the UCRT, no versioned interpreter DLL nor msvcrt"
fi
crossing=$("$objdump" -p "$pyd" | sed -n "/DLL Name: python$tag.dll/,/DLL Name:/p" |
           awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | grep -E 'File|fopen|_open|fstat|Fd|_fd|Print' || true)
if [ -n "$crossing" ]; then
  echo "FAILED: $pyd imports C-runtime-bound calls from python$tag.dll: $(echo $crossing)" >&2
  exit 1
fi
echo "$pyd imports no C-runtime-bound call from python$tag.dll"

# Memory ownership: each interpreter call whose result the caller frees, or
# that allocates for the caller, comes with the interpreter's own release call
# among the imports; without it the module would hand that memory to its own
# C runtime's free().
imports=$("$objdump" -p "$pyd" | sed -n "/DLL Name: python$tag.dll/,/DLL Name:/p" |
          awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}')
unpaired=""
while read -r call release; do
  if grep -qx "$call" <<<"$imports" && ! grep -qx "$release" <<<"$imports"; then
    unpaired="$unpaired $call (freed by $release)"
  fi
done <<'PAIRS'
PyMem_Malloc PyMem_Free
PyMem_Calloc PyMem_Free
PyMem_Realloc PyMem_Free
PyMem_RawMalloc PyMem_RawFree
PyMem_RawCalloc PyMem_RawFree
PyMem_RawRealloc PyMem_RawFree
PyObject_Malloc PyObject_Free
PyObject_Calloc PyObject_Free
PyObject_Realloc PyObject_Free
PyUnicode_AsWideCharString PyMem_Free
PyUnicode_AsUCS4Copy PyMem_Free
PyOS_double_to_string PyMem_Free
Py_EncodeLocale PyMem_Free
Py_DecodeLocale PyMem_RawFree
PyObject_GetBuffer PyBuffer_Release
PAIRS
if [ -n "$unpaired" ]; then
  echo "FAILED: $pyd takes memory from python$tag.dll without its release call:$unpaired" >&2
  exit 1
fi
echo "$pyd frees what python$tag.dll allocates through python$tag.dll only"
