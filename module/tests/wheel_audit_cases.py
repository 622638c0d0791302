"""The wheel audit (pip_backend/elf_audit.py) on the wheel ORVEL_WHEEL and on
copies of it made wrong: a module with a library planted in its needs (with
patchelf), and tags that claim another glibc than the module's."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import elf_audit

WHEEL = os.environ.get("ORVEL_WHEEL")


def module_name(wheel):
    with zipfile.ZipFile(wheel) as archive:
        return [name for name in archive.namelist() if name.endswith(".so")][0]


def rewritten(wheel, target, module=None, tag=None):
    """A copy of wheel at target with its module's bytes replaced by module's
    and/or its WHEEL file's platform tag by tag."""
    with zipfile.ZipFile(wheel) as source, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for info in source.infolist():
            data = source.read(info.filename)
            if module and info.filename.endswith(".so"):
                with open(module, "rb") as f:
                    data = f.read()
            if tag and info.filename.endswith(".dist-info/WHEEL"):
                data = re.sub(rb"(Tag: [^\n]*-)[^-\n]+\n", lambda m: m.group(1) + tag.encode() + b"\n", data)
            out.writestr(info, data)
    return target


@unittest.skipUnless(WHEEL, "no wheel given (ORVEL_WHEEL)")
class WheelAuditTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orvel-audit-")
        with zipfile.ZipFile(WHEEL) as archive:
            cls.module = archive.extract(module_name(WHEEL), cls.scratch)
        with open(cls.module, "rb") as f:
            cls.needs = elf_audit.read_needs(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_built_wheel_needs_glibc_alone_and_says_which(self):
        self.assertEqual(elf_audit.wheel_faults(WHEEL), [])
        self.assertEqual(self.needs.foreign_libraries(), [])
        self.assertNotIn("libpipewire-0.3.so.0", self.needs.libraries)
        self.assertIn("-manylinux_%d_%d_x86_64.whl" % self.needs.glibc_version(), WHEEL)

    def test_the_module_exports_none_of_what_it_carries(self):
        if not shutil.which("nm"):
            self.skipTest("no nm")
        defined = subprocess.check_output(["nm", "-D", "--defined-only", self.module]).decode().split()
        for prefix in ("pw_", "tj", "_ZN6libyuv", "_ZNSt", "_ZSt"):
            with self.subTest(prefix=prefix):
                self.assertEqual([name for name in defined if name.startswith(prefix)][:5], [])
        undefined = subprocess.check_output(["nm", "-D", "--undefined-only", self.module]).decode().split()
        self.assertEqual([name for name in undefined if name.startswith("pw_")], [])

    def test_a_planted_library_fails_the_wheel_and_loses_the_manylinux_tag(self):
        if not shutil.which("patchelf"):
            self.skipTest("no patchelf")
        planted = os.path.join(self.scratch, "planted.so")
        shutil.copy(self.module, planted)
        for library in ("libyuv.so.0", "libpipewire-0.3.so.0", "libstdc++.so.6"):
            with self.subTest(library=library):
                subprocess.check_call(["patchelf", "--add-needed", library, planted])
                with open(planted, "rb") as f:
                    self.assertIn(library, elf_audit.read_needs(f.read()).libraries)
                wheel = rewritten(WHEEL, os.path.join(self.scratch, "planted.whl"), module=planted)
                faults = elf_audit.wheel_faults(wheel)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn("needs", faults[0])
                self.assertIn(library, faults[0])
                self.assertEqual(elf_audit.linux_platform_tag(planted), "linux_x86_64")

    def test_a_tag_claiming_another_glibc_fails(self):
        major, minor = self.needs.glibc_version()
        cases = [
            ("manylinux_%d_%d_x86_64" % (major, minor - 1), "needs GLIBC_%d.%d" % (major, minor)),
            ("manylinux_2_17_x86_64", "needs GLIBC_%d.%d" % (major, minor)),
            ("manylinux_%d_%d_x86_64" % (major, minor + 1), "needs only GLIBC_%d.%d" % (major, minor)),
        ]
        for tag, fault in cases:
            with self.subTest(tag=tag):
                wheel = rewritten(WHEEL, os.path.join(self.scratch, "tagged.whl"), tag=tag)
                faults = elf_audit.wheel_faults(wheel)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_the_command_line_fails_a_faulty_wheel_and_passes_a_sound_one(self):
        bad = rewritten(WHEEL, os.path.join(self.scratch, "old.whl"), tag="manylinux_2_5_x86_64")
        script = elf_audit.__file__.replace(".pyc", ".py")
        self.assertEqual(subprocess.call(["python3", script, WHEEL]), 0)
        with open(os.devnull, "w") as quiet:
            self.assertEqual(subprocess.call(["python3", script, bad], stderr=quiet), 1)


class ElfReadingTest(unittest.TestCase):
    def test_what_is_not_elf_is_refused(self):
        for data in (b"", b"MZ\x90\x00", b"\x7fELF\x01\x01" + bytes(58)):
            with self.subTest(data=data[:6]):
                with self.assertRaises(elf_audit.ElfError):
                    elf_audit.read_needs(data)


if __name__ == "__main__":
    unittest.main()
