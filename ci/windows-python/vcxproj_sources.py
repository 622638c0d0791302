"""Prints the C files a PCbuild project compiles, one a line, as paths under
the source tree, leaving out the zlib sources (Debian's zlib is linked)."""
import re
import sys

text = open(sys.argv[1]).read()
for name in re.findall(r'<ClCompile Include="([^"]+)"', text):
    if name.startswith('$(zlibDir)'):
        continue
    print(name.replace('\\', '/').replace('../', '', 1))
