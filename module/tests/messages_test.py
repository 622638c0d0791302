"""The tables of error messages (docs/errors.md) and the code say the same: every
message the engine or the module raises as Orvel.error is in a table, and every
message in the tables is one the code raises."""
import io
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# Adjacent literals are one string, as the compiler joins them.
LITERALS = re.compile(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+')
ENGINE_MESSAGE = re.compile(r"^(DShowVideoCapture|DShwoVideoCapture|SampleGrabberCallback|FrameConversion)::\w+ - ")
MODULE_RAISE = re.compile(r"PyErr_SetString\(\s*(?:OrvelError\(\)|Orvel_error)\s*,\s*([^;]*?)\)\s*;")
PRINTF_SPEC = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:ll|l|z)?[a-zA-Z]")


def read(*parts):
    with io.open(os.path.join(ROOT, *parts), encoding="utf-8") as source:
        return source.read()


def joined(text):
    return "".join(LITERAL.findall(text))


def sources(directory):
    """The text of each C++ file of `directory`, comments dropped."""
    for name in sorted(os.listdir(os.path.join(ROOT, directory))):
        if name.endswith((".cc", ".h")):
            yield re.sub(r"//[^\n]*", "", read(directory, name))


def code_messages():
    """The engine's messages (its class, the operation and the text) and the
    module's own Orvel.error texts, as written: a formatted one keeps its
    printf conversions."""
    messages = set()
    for text in list(sources("capture")) + list(sources(os.path.join("capture", "conversion"))):
        for match in LITERALS.finditer(text):
            literal = joined(match.group(0))
            if ENGINE_MESSAGE.match(literal):
                messages.add(literal)
    for text in sources("module"):
        for raised in MODULE_RAISE.finditer(text):
            argument = raised.group(1).strip()
            if argument.startswith('"'):
                messages.add(joined(argument))
                continue
            if not re.match(r"^\w+$", argument):
                continue  # the engine's own message, passed on
            named = re.search(r"\b%s\[\]\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);" % re.escape(argument), text)
            if named is None:
                raise AssertionError("cannot read the message %s" % argument)
            messages.add(joined(named.group(1)))
    return messages


def table_messages():
    """The quoted texts in the message column of the tables under "Error messages"."""
    page = read("docs", "errors.md")
    section = page[page.index("## Error messages"):]
    end = section.find("\n## ", 1)
    section = section if end < 0 else section[:end]
    messages = set()
    for line in section.splitlines():
        cells = line.split(" | ")
        if line.startswith("|") and len(cells) >= 2:
            messages.update(LITERAL.findall(" | ".join(cells[1:])))
    return messages


def matches(written, shown):
    """Whether a documented text is an instance of a message as the code writes it."""
    pattern = ".+".join(re.escape(part) for part in PRINTF_SPEC.split(written))
    return re.match("^%s$" % pattern, shown) is not None


class MessageTableTest(unittest.TestCase):
    def test_every_message_of_the_code_is_in_the_tables(self):
        shown = table_messages()
        missing = sorted(m for m in code_messages() if not any(matches(m, s) for s in shown))
        self.assertEqual(missing, [])

    def test_every_message_of_the_tables_is_in_the_code(self):
        written = code_messages()
        unknown = sorted(s for s in table_messages() if not any(matches(m, s) for m in written))
        self.assertEqual(unknown, [])

    def test_both_sides_are_read(self):
        # A reader that found nothing would agree with anything.
        written = code_messages()
        self.assertIn("DShowVideoCapture::ListDevices - Failed to initialize COM", written)
        self.assertIn("unexpected failure inside the capture engine", written)
        self.assertIn("the Capture object is closed", written)
        self.assertIn("DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: %s (0x%08lX)", written)
        self.assertIn("DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_ERRORABORT "
                      "(0x80004005)", table_messages())


if __name__ == "__main__":
    unittest.main()
