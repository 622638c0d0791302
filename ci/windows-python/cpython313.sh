# Sourced by build.sh, inside the Debian 13 root: CPython 3.13 from its PCbuild
# file lists with the UCRT toolchain, as python.org builds it with MSVC. In:
# $src, $work, $objs, $out, $cc, $jobs, $zlib, compile_all, log. Out: $out laid
# out as an installed Windows Python, with python3.dll beside python313.dll.

# The frozen modules, which PCbuild makes with a freshly built interpreter: the
# root's Python 3.13 makes them with the source's own script, through the
# source's own makefile rules (the lines configure would fill in are blanked).
freezer=/usr/bin/python$version
freeze="$freezer ./Programs/_freeze_module.py"
{ sed -e 's/^@[A-Za-z_]*@.*$//' "$src/Makefile.pre.in"
  printf 'orvel-frozen: $(FROZEN_FILES_OUT) Python/frozen_modules/getpath.h\n'; } > "$work/freeze.mk"
(cd "$src" && make -s -j"$jobs" -f "$work/freeze.mk" srcdir=. PYTHON_FOR_FREEZE="$freezer" \
   FREEZE_MODULE_BOOTSTRAP="$freeze" FREEZE_MODULE="$freeze" \
   FREEZE_MODULE_BOOTSTRAP_DEPS= FREEZE_MODULE_DEPS= orvel-frozen >/dev/null)
log "frozen modules made ($((SECONDS - start)) s)"

# pyconfig.h is PCbuild's copy of pyconfig.h.in, the GIL kept.
cp "$src/PC/pyconfig.h.in" "$src/PC/pyconfig.h"

# Some sources include <ProcessSnapshot.h>, <Unknwn.h> and <Rpc.h>, which only a
# case-insensitive file system finds as mingw-w64's lower-case headers.
mkdir -p "$work/shim"
for header in ProcessSnapshot Unknwn Rpc; do
  echo "#include <${header,,}.h>" > "$work/shim/$header.h"
done

# PCbuild's defines for a 64-bit release build (pyproject.props, pythoncore).
# -fpermissive: GCC 14 makes errors of the pointer mismatches MSVC lets pass.
base="-O2 -w -fpermissive -DWIN32 -D_WIN64 -DNDEBUG -I$src/Include -I$src/Include/internal -I$src/PC \
  -I$work/shim"
core="$base -DPY3_DLLNAME=L'\"python3\"' -D_USRDLL -DPy_BUILD_CORE -DPy_BUILD_CORE_BUILTIN \
  -DPy_ENABLE_SHARED -DMS_DLL_ID='\"$version\"' -D_Py_HAVE_ZLIB -I$zlib/include \
  -I$src/Include/internal/mimalloc -I$src/Modules/_hacl/include -I$src/Modules/_hacl/internal -I$src/Python"
# (faulthandler.c sizes a static table with Py_ARRAY_LENGTH, whose GNU C form is
# no constant to GCC 14: the strict C11 form is. mmap's guard of page faults is
# MSVC's structured exception handling, which gcc has not.)
vpath="-DVPATH='\"..\\\\\\\\..\"'"
python3 "$here/vcxproj_sources.py" "$src/PCbuild/pythoncore.vcxproj" | sed \
  -e "s#^Modules/getpath.c\$#&|-I$src -DPREFIX=NULL -DEXEC_PREFIX=NULL -DVERSION=NULL $vpath -DPYDEBUGEXT='\"\"' -DPLATLIBDIR='\"DLLs\"'#" \
  -e "s#^Python/sysmodule.c\$#&|$vpath#" \
  -e "s#^Modules/faulthandler.c\$#&|-std=c11#" \
  -e "s#^Modules/mmapmodule.c\$#&|-DDONT_USE_SEH#" \
  -e "s#^Modules/getbuildinfo.c\$#&|-DGITVERSION='\"\"' -DGITTAG='\"debian\"' -DGITBRANCH='\"\"'#" \
  | compile_all "$core"
log "core compiled ($((SECONDS - start)) s)"

dll=python$nodot.dll
$cc -shared -static -o "$out/$dll" "$objs"/*.o -Wl,--out-implib,"$out/libs/libpython$nodot.dll.a" \
  "$zlib/lib/libz.a" -lversion -lws2_32 -lpathcch -lbcrypt -lshlwapi -ladvapi32 -lole32 -loleaut32
rm "$objs"/*.o
$cc -O2 -municode -static -I"$src/Include" -I"$src/PC" "$src/Programs/python.c" \
  -o "$out/python.exe" "$out/libs/libpython$nodot.dll.a"
log "$dll and python.exe linked ($((SECONDS - start)) s)"

# python3.dll, the stable ABI's forwarder: every name PC/python3dll.c lists,
# forwarded to the version's DLL, as MSVC's /EXPORT:name=python313.name makes it.
{ echo "LIBRARY python3.dll"; echo "EXPORTS"
  sed -n 's/^EXPORT_FUNC(\([A-Za-z0-9_]*\))$/  \1=python'"$nodot"'.\1/p
          s/^EXPORT_DATA(\([A-Za-z0-9_]*\))$/  \1=python'"$nodot"'.\1 DATA/p' "$src/PC/python3dll.c"
} > "$work/python3.def"
echo 'int __stdcall DllMain(void *module, unsigned long reason, void *reserved) { return 1; }' > "$work/python3dll.c"
$cc -shared -nostdlib -o "$out/python3.dll" "$work/python3dll.c" "$work/python3.def" \
  -Wl,--entry,DllMain -Wl,--out-implib,"$out/libs/libpython3.dll.a"
log "python3.dll linked: $(grep -c = "$work/python3.def") names forwarded"

# Extension modules in DLLs/: ctypes (with the static libffi), sockets,
# select, _overlapped (for asyncio's default loop, the Proactor one), and the
# few others the tests, pip and the standard library's common paths want.
ext() {  # name, project, extra flags, libraries
  local name=$1 project=$2 flags=$3 libs=$4
  python3 "$here/vcxproj_sources.py" "$src/PCbuild/$project.vcxproj" | compile_all "$base $flags"
  $cc -shared -static -o "$out/DLLs/$name.pyd" "$objs"/*.o "$out/libs/libpython$nodot.dll.a" $libs
  rm "$objs"/*.o
}
ext _ctypes _ctypes "-DUSING_MALLOC_CLOSURE_DOT_C=1 -DFFI_BUILDING -I$work/ffi/include" \
  "-L$work/ffi/lib -l:libffi.a -lole32 -loleaut32 -luuid"
ext _queue _queue "" ""
ext _socket _socket "" "-lws2_32 -liphlpapi -lrpcrt4"
ext select select "" "-lws2_32"
ext _overlapped _overlapped "" "-lws2_32"
ext unicodedata unicodedata "" ""
ext pyexpat pyexpat "-I$src/Modules/expat -D_CRT_SECURE_NO_WARNINGS -DPYEXPAT_EXPORTS -DXML_STATIC" ""
log "extension modules built ($((SECONDS - start)) s)"

# The standard library without its tests and the GUI kits; the headers an
# extension compiles with.
tar -C "$src/Lib" --exclude=test --exclude=tests --exclude=idlelib --exclude=tkinter \
  --exclude=turtledemo --exclude=ensurepip --exclude=__pycache__ -cf - . | tar -C "$out/Lib" -xf -
cp -r "$src/Include/." "$out/include/"
cp "$src/PC/pyconfig.h" "$out/include/"
