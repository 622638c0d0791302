# Sourced by build.sh: CPython 2.7 from its PCbuild file lists. In: $src, $work,
# $objs, $out, $cc, $jobs, compile_all, log. Out: $out laid out as an installed
# Windows Python.

# Some of 2.7's sources include <Windows.h>, which only a case-insensitive file
# system finds as mingw-w64's windows.h.
mkdir -p "$work/shim"
echo '#include <windows.h>' > "$work/shim/Windows.h"

# PCbuild's defines for a 64-bit release build (pyproject.props, pythoncore);
# 2.7's core holds its own copy of zlib.
base="-O2 -w -DWIN32 -D_WIN64 -DNDEBUG -I$src/Include -I$src/PC -I$work/shim"
core="$base -D_USRDLL -DPy_BUILD_CORE -DPy_ENABLE_SHARED -DMS_DLL_ID='\"$version\"' -I$src/Python -I$src/Modules/zlib"
python3 "$here/vcxproj_sources.py" "$src/PCbuild/pythoncore.vcxproj" | compile_all "$core"
log "core compiled ($((SECONDS - start)) s)"

dll=python$nodot.dll
$cc -shared -static -o "$out/$dll" "$objs"/*.o -Wl,--out-implib,"$out/libs/libpython$nodot.dll.a" \
  -lws2_32 -ladvapi32 -lshell32 -luser32 -lversion -lole32 -loleaut32
rm "$objs"/*.o
$cc -O2 -static -I"$src/Include" -I"$src/PC" "$src/Modules/python.c" -o "$out/python.exe" \
  "$out/libs/libpython$nodot.dll.a"
log "$dll and python.exe linked ($((SECONDS - start)) s)"

# ctypes with the static libffi in place of its own libffi_msvc copy (and
# without structured exception handling, which gcc's C has not), and select.
python3 "$here/vcxproj_sources.py" "$src/PCbuild/_ctypes.vcxproj" | grep -v libffi_msvc |
  compile_all "$base -DDONT_USE_SEH -DFFI_BUILDING -I$work/ffi/include"
$cc -shared -static -o "$out/DLLs/_ctypes.pyd" "$objs"/*.o "$out/libs/libpython$nodot.dll.a" \
  -L"$work/ffi/lib" -l:libffi.a -lole32 -loleaut32 -luuid
rm "$objs"/*.o
python3 "$here/vcxproj_sources.py" "$src/PCbuild/select.vcxproj" | compile_all "$base"
$cc -shared -static -o "$out/DLLs/select.pyd" "$objs"/*.o "$out/libs/libpython$nodot.dll.a" -lws2_32
rm "$objs"/*.o
log "extension modules built ($((SECONDS - start)) s)"

tar -C "$src/Lib" --exclude=test --exclude=tests --exclude=idlelib --exclude=lib-tk \
  --exclude=ensurepip -cf - . | tar -C "$out/Lib" -xf -
cp -r "$src/Include/." "$out/include/"
cp "$src/PC/pyconfig.h" "$out/include/"
