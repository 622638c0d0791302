"""What a Linux module needs of the system it is loaded on, read from its ELF
file: the libraries it names (DT_NEEDED) and the symbol versions it asks of
each (the version needs). A wheel is tagged by this, and checked against it.

    python elf_audit.py WHEEL...   checks each wheel; exits 1 naming what is wrong

A module that carries its libraries inside needs only glibc's: its tag is the
manylinux one of the newest glibc symbol version it uses. A module that needs
anything else runs only where that is installed: its tag says so
(linux_x86_64). The check fails a wheel whose tag claims more than its module
gives, or asks more of a system than the module does: a manylinux tag on a
module that needs other libraries, or another glibc than the newest it needs.

Runs on Python 2.7 and 3.
"""
from __future__ import print_function

import os
import re
import struct
import sys
import zipfile

# glibc's own libraries, found on every glibc system.
GLIBC_LIBRARIES = frozenset([
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "libresolv.so.2",
    "libutil.so.1", "ld-linux-x86-64.so.2",
])

_SHT_DYNAMIC = 6
_SHT_GNU_VERNEED = 0x6ffffffe
_DT_NEEDED = 1


class ElfError(Exception):
    pass


class Needs(object):
    """libraries: the DT_NEEDED names, in order; versions: {library: [version names]}."""

    def __init__(self, libraries, versions):
        self.libraries = libraries
        self.versions = versions

    def glibc_version(self):
        """The newest GLIBC_x.y asked of glibc's libraries, as (x, y); (2, 5) when none
        (the oldest manylinux glibc)."""
        newest = (2, 5)
        for library, names in self.versions.items():
            for name in names:
                match = re.match(r"GLIBC_(\d+)\.(\d+)", name)
                if match and library in GLIBC_LIBRARIES:
                    newest = max(newest, (int(match.group(1)), int(match.group(2))))
        return newest

    def foreign_libraries(self):
        return [name for name in self.libraries if name not in GLIBC_LIBRARIES]


def _string(table, offset):
    end = table.index(b"\0", offset)
    return table[offset:end].decode("utf-8", "replace")


def read_needs(data):
    """The Needs of the 64-bit little-endian ELF file in the bytes data."""
    if data[:4] != b"\x7fELF" or data[4:6] != b"\x02\x01":
        raise ElfError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3a)
    sections = []
    for index in range(shnum):
        (_, kind, _, _, offset, size, link, info, _, entsize) = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + index * shentsize)
        sections.append((kind, offset, size, link, info, entsize))

    def contents(index):
        _, offset, size = sections[index][:3]
        return data[offset:offset + size]

    libraries, versions = [], {}
    for kind, offset, size, link, info, _ in sections:
        if kind == _SHT_DYNAMIC:
            strings = contents(link)
            for at in range(offset, offset + size, 16):
                tag, value = struct.unpack_from("<qQ", data, at)
                if tag == 0:
                    break
                if tag == _DT_NEEDED:
                    libraries.append(_string(strings, value))
        elif kind == _SHT_GNU_VERNEED:
            strings = contents(link)
            at = offset
            for _ in range(info):  # info: the number of Verneed entries
                _, count, file_name, aux, following = struct.unpack_from("<HHIII", data, at)
                names = versions.setdefault(_string(strings, file_name), [])
                entry = at + aux
                for _ in range(count):
                    _, _, _, name, aux_next = struct.unpack_from("<IHHII", data, entry)
                    names.append(_string(strings, name))
                    entry += aux_next
                at += following
    return Needs(libraries, versions)


def linux_platform_tag(module_path, machine="x86_64"):
    """The platform tag the module at module_path earns: manylinux_2_Y_<machine>
    for glibc 2.Y when glibc's libraries are all it needs, else linux_<machine>."""
    with open(module_path, "rb") as module:
        needs = read_needs(module.read())
    if needs.foreign_libraries():
        return "linux_" + machine
    return "manylinux_%d_%d_%s" % (needs.glibc_version() + (machine,))


def wheel_faults(wheel_path):
    """What is wrong with the wheel's tag for the modules in it: a list of
    sentences, empty when nothing is."""
    faults = []
    with zipfile.ZipFile(wheel_path) as wheel:
        names = wheel.namelist()
        wheel_files = [name for name in names if re.match(r"[^/]+\.dist-info/WHEEL$", name)]
        if len(wheel_files) != 1:
            return ["%d dist-info/WHEEL files, not one" % len(wheel_files)]
        info = wheel.read(wheel_files[0]).decode("utf-8")
        platforms = [line.split(":", 1)[1].strip().rsplit("-", 1)[-1]
                     for line in info.splitlines() if line.startswith("Tag:")]
        modules = [name for name in names if name.endswith(".so") or ".so." in name]
        if not modules:
            faults.append("no ELF module in it")
        for name in modules:
            try:
                needs = read_needs(wheel.read(name))
            except ElfError as error:
                faults.append("%s: %s" % (name, error))
                continue
            for platform in platforms:
                match = re.match(r"manylinux_(\d+)_(\d+)_", platform)
                if not match:
                    continue
                if needs.foreign_libraries():
                    faults.append("%s: tagged %s but needs %s" % (
                        name, platform, ", ".join(needs.foreign_libraries())))
                claimed = (int(match.group(1)), int(match.group(2)))
                if needs.glibc_version() > claimed:
                    faults.append("%s: tagged %s but needs GLIBC_%d.%d" % (
                        (name, platform) + needs.glibc_version()))
                elif needs.glibc_version() < claimed:
                    faults.append("%s: tagged %s but needs only GLIBC_%d.%d" % (
                        (name, platform) + needs.glibc_version()))
    return faults


def main(arguments):
    if not arguments:
        print("usage: elf_audit.py WHEEL...", file=sys.stderr)
        return 2
    failed = False
    for path in arguments:
        faults = wheel_faults(path)
        for fault in faults:
            print("%s: %s" % (os.path.basename(path), fault), file=sys.stderr)
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
