"""The README's two commands for a fresh machine are the tree's own: each names
a script the tree has, and CI (.ci/run) starts with the README's test command,
so what the README tells a user to run is what CI runs."""
import io
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)


def read(*parts):
    with io.open(os.path.join(ROOT, *parts), encoding="utf-8") as source:
        return source.read()


def fresh_machine_commands():
    """The indented command lines of the README's "On a fresh machine", each
    without its comment."""
    readme = read("README.md")
    section = readme[readme.index("## On a fresh machine"):]
    section = section[:section.index("\n## ", 1)]
    return [re.sub(r"\s+#.*$", "", line).strip() for line in section.splitlines() if line.startswith("    ")]


def ci_commands():
    """The commands .ci/run runs, in order: not its comments, shell options or cd."""
    commands = []
    for line in read(".ci", "run").splitlines():
        line = line.strip()
        if line and not line.startswith(("#", "set ", "cd ")):
            commands.append(line)
    return commands


class ReadmeCommandsTest(unittest.TestCase):
    def test_the_readme_gives_a_run_command_and_a_test_command(self):
        self.assertEqual([command.split()[0] for command in fresh_machine_commands()], ["./run.sh", "./test.sh"])

    def test_each_command_is_a_script_of_the_tree(self):
        for command in fresh_machine_commands():
            script = command.split()[0]
            self.assertTrue(os.path.isfile(os.path.join(ROOT, script)), script)

    def test_ci_starts_with_the_readmes_test_command(self):
        self.assertEqual(ci_commands()[0], fresh_machine_commands()[1])


if __name__ == "__main__":
    unittest.main()
