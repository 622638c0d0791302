# Sourced by build.sh: CPython 3.11 from its PCbuild file lists. In: $src, $work,
# $objs, $out, $cc, $jobs, compile_all, log. Out: $out laid out as an installed
# Windows Python, with python3.dll beside python311.dll.

# The frozen modules and their deep-frozen code objects, which PCbuild makes
# with a freshly built interpreter: the machine's Python of the same version
# makes them with the source's own scripts, through the source's own makefile
# rules (the lines configure would fill in are blanked: none of them is used).
freezer=/usr/bin/python$version
freeze="$freezer ./Programs/_freeze_module.py"
sed -e 's/^@[A-Za-z_]*@.*$//' "$src/Makefile.pre.in" > "$work/freeze.mk"
(cd "$src" && make -s -j"$jobs" -f "$work/freeze.mk" srcdir=. PYTHON_FOR_FREEZE="$freezer" \
   FREEZE_MODULE_BOOTSTRAP="$freeze" FREEZE_MODULE="$freeze" \
   FREEZE_MODULE_BOOTSTRAP_DEPS= FREEZE_MODULE_DEPS= \
   Python/deepfreeze/deepfreeze.c Python/frozen_modules/getpath.h >/dev/null)
log "frozen modules made ($((SECONDS - start)) s)"

# PCbuild's defines for a 64-bit release build (pyproject.props, pythoncore).
base="-O2 -w -DWIN32 -D_WIN64 -DNDEBUG -I$src/Include -I$src/Include/internal -I$src/PC"
core="$base -DPY3_DLLNAME=L'\"python3\"' -D_USRDLL -DPy_BUILD_CORE -DPy_BUILD_CORE_BUILTIN \
  -DPy_ENABLE_SHARED -DMS_DLL_ID='\"$version\"' -D_Py_HAVE_ZLIB -I$src/Python"
vpath="-DVPATH='\"..\\\\\\\\..\"'"
python3 "$here/vcxproj_sources.py" "$src/PCbuild/pythoncore.vcxproj" | sed \
  -e "s#^Modules/getpath.c\$#&|-DPREFIX=NULL -DEXEC_PREFIX=NULL -DVERSION=NULL $vpath -DPYDEBUGEXT='\"\"' -DPLATLIBDIR='\"DLLs\"'#" \
  -e "s#^Python/sysmodule.c\$#&|$vpath#" \
  -e "s#^Modules/getbuildinfo.c\$#&|-DGITVERSION='\"\"' -DGITTAG='\"debian\"' -DGITBRANCH='\"\"'#" \
  | compile_all "$core"
log "core compiled ($((SECONDS - start)) s)"

dll=python$nodot.dll
$cc -shared -static -o "$out/$dll" "$objs"/*.o -Wl,--out-implib,"$out/libs/libpython$nodot.dll.a" \
  -l:libz.a -lversion -lws2_32 -lpathcch -lbcrypt -lshlwapi -ladvapi32 -lole32 -loleaut32
rm "$objs"/*.o
$cc -O2 -municode -static -I"$src/Include" -I"$src/PC" "$src/Programs/python.c" \
  -o "$out/python.exe" "$out/libs/libpython$nodot.dll.a"
log "$dll and python.exe linked ($((SECONDS - start)) s)"

# python3.dll, the stable ABI's forwarder: the names 3.11's PC/python3dll.c
# lists, forwarded to python311.dll, so that a module built against it alone
# loads here as in any later Python.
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
ext _socket _socket "" "-lws2_32 -liphlpapi"
ext select select "" "-lws2_32"
ext _overlapped _overlapped "" "-lws2_32"
ext unicodedata unicodedata "" ""
ext pyexpat pyexpat "-I$src/Modules/expat -D_CRT_SECURE_NO_WARNINGS -DPYEXPAT_EXPORTS -DXML_STATIC" ""
log "extension modules built ($((SECONDS - start)) s)"

# The standard library without its tests and the GUI and packaging kits; the
# headers an extension compiles with.
tar -C "$src/Lib" --exclude=test --exclude=tests --exclude=idlelib --exclude=tkinter \
  --exclude=turtledemo --exclude=ensurepip --exclude=__pycache__ -cf - . | tar -C "$out/Lib" -xf -
cp -r "$src/Include/." "$out/include/"
cp "$src/PC/pyconfig.h" "$out/include/"
