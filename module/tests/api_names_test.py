"""The script API has one set of names: the module itself (its docstrings),
the Script API table of docs/api.md and the type stubs (module/Orvel.pyi) name the
same module functions and classes, Capture methods and Capture attributes, and
each of them is documented in the module."""
import io
import os
import re
import unittest

import Orvel

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)

MODULE, METHOD, ATTRIBUTE = "module name", "Capture method", "Capture attribute"

# Python's own protocols on a Capture, which the API page and the stubs describe
# but the method table does not hold: repr(c) and the buffer interface.
PROTOCOLS = {"repr", "__buffer__"}

# The module's public names that start with an underscore: its version.
MODULE_DUNDERS = {"__version__"}

# A backticked name in the table's first column: Orvel.name, name(...) or name.
TABLE_NAME = re.compile(r"^(Orvel\.)?([A-Za-z_]\w*)(\()?")

METHOD_DESCRIPTOR = type(str.__dict__["join"])
GETSET_DESCRIPTOR = type(type.__dict__["__dict__"])


def read(*parts):
    with io.open(os.path.join(ROOT, *parts), encoding="utf-8") as source:
        return source.read()


API_PAGE = os.path.join("docs", "api.md")


def api_section():
    page = read(API_PAGE)
    section = page[page.index("## Script API"):]
    end = section.find("\n## ", 1)
    return section if end < 0 else section[:end]


def api_first_sentence():
    """The module's names as the section's first sentence lists them."""
    section = api_section()
    start = section.index("The module holds")
    return set(re.findall(r"`(\w+)`", section[start:section.index(". ", start)]))


def api_table():
    """The names of the section's table, by kind. A row whose first cell does
    not open with a name (the buffer interface) names none."""
    names = {MODULE: set(), METHOD: set(), ATTRIBUTE: set()}
    for line in api_section().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not line.startswith("| `"):
            continue
        for span in re.findall(r"`([^`]+)`", cells[0]):
            match = TABLE_NAME.match(span)
            if match is None or match.end(2) < len(span) and match.group(3) is None:
                continue  # a statement, not a name: `with Orvel.Capture() as c:`
            module, name, call = match.groups()
            if name in PROTOCOLS:
                continue
            if module:
                names[MODULE].add(name)
            elif call:
                names[METHOD].add(name)
            elif cells[1].startswith("attribute"):
                names[ATTRIBUTE].add(name)
            else:
                raise AssertionError("%s: cannot tell what `%s` is in the row %r" % (API_PAGE, span, line))
    return names


def stub_names():
    """The names the stubs declare, by kind: top-level functions and classes,
    and the members of CaptureType (a property is an attribute)."""
    names = {MODULE: set(), METHOD: set(), ATTRIBUTE: set()}
    in_capture_type = False
    decorator = None
    for line in read("module", "Orvel.pyi").splitlines():
        top = re.match(r"^(?:def|class) (\w+)", line)
        if top:
            in_capture_type = top.group(1) == "CaptureType"
            if not top.group(1).startswith("_"):
                names[MODULE].add(top.group(1))
        elif line and not line[0].isspace():
            in_capture_type = False
            constant = re.match(r"^(\w+): ", line)
            if constant and constant.group(1) in MODULE_DUNDERS:
                names[MODULE].add(constant.group(1))
        if not in_capture_type:
            continue
        member = re.match(r"^    (?:(@\w+)|def (\w+)\()", line)
        if member and member.group(1):
            decorator = member.group(1)
        elif member:
            if member.group(2) not in PROTOCOLS:
                names[ATTRIBUTE if decorator == "@property" else METHOD].add(member.group(2))
            decorator = None
    return names


def module_names():
    """The names the live module offers, by kind: its public names, the
    CaptureType's method table and its attribute descriptors (but the
    interpreter's own: __methods__ is how 2 lists a method table)."""
    members = vars(Orvel.CaptureType)
    return {
        MODULE: {name for name in dir(Orvel) if not name.startswith("_") or name in MODULE_DUNDERS},
        METHOD: {name for name, value in members.items() if type(value) is METHOD_DESCRIPTOR},
        ATTRIBUTE: {name for name, value in members.items() if type(value) is GETSET_DESCRIPTOR
                    and name not in ("__dict__", "__weakref__", "__methods__")},
    }


def opens_with_signature(function, name):
    """Whether a function's docstring opens with its own signature, name(...):
    Python 3 takes that line off as __text_signature__, and only when it names
    the function."""
    if hasattr(function, "__text_signature__"):
        return function.__text_signature__ is not None
    return function.__doc__.startswith(name + "(")


class ApiNamesTest(unittest.TestCase):
    def test_module_api_page_and_stubs_name_the_same(self):
        sources = [("the module", module_names()), ("the Script API table of " + API_PAGE, api_table()),
                   ("module/Orvel.pyi", stub_names())]
        missing = []
        for kind in (MODULE, METHOD, ATTRIBUTE):
            every = set().union(*(names[kind] for _, names in sources))
            for name in sorted(every):
                for where, names in sources:
                    if name not in names[kind]:
                        missing.append("%s %s is missing from %s" % (kind, name, where))
        if missing:
            self.fail("\n".join(missing))

    def test_api_page_first_sentence_lists_the_module_names(self):
        listed = api_first_sentence()
        offered = module_names()[MODULE]
        wrong = ["module name %s is missing from the first sentence of the Script API in %s" % (name, API_PAGE)
                 for name in sorted(offered - listed)]
        wrong += ["the first sentence of the Script API in %s names %s, which the module lacks" % (API_PAGE, name)
                  for name in sorted(listed - offered)]
        if wrong:
            self.fail("\n".join(wrong))

    def test_every_name_is_documented(self):
        names = module_names()
        undocumented = []
        for kind, owner in ((MODULE, Orvel), (METHOD, Orvel.CaptureType), (ATTRIBUTE, Orvel.CaptureType)):
            for name in sorted(names[kind]):
                value = getattr(owner, name)
                if value is Orvel.error:
                    # PyErr_NewException gives the exception class no
                    # docstring of its own: the module's describes it.
                    if "Orvel.error" not in Orvel.__doc__:
                        undocumented.append("error: not described in the module's docstring")
                    continue
                if name in MODULE_DUNDERS:
                    # A constant has its type's docstring: the module's describes it.
                    if name not in Orvel.__doc__:
                        undocumented.append("%s: not described in the module's docstring" % name)
                    continue
                doc = value.__doc__
                if not doc or not doc.strip():
                    undocumented.append("%s %s: no docstring" % (kind, name))
                elif kind != ATTRIBUTE and not isinstance(value, type) and not opens_with_signature(value, name):
                    undocumented.append("%s %s: its docstring does not open with its own signature" % (kind, name))
        if undocumented:
            self.fail("\n".join(undocumented))


if __name__ == "__main__":
    unittest.main()
