#!/usr/bin/env python3
"""Checks the manuals against the tree and the qk they describe.

    tools/check_docs.py QK SOURCE_DIR FILE...

For each FILE (README.md, doc/*.md):
- a block marked `<!-- file: NAME -->` must hold exactly the text of
  examples/NAME, as in the user's guide (tools/check_guide.py);
- every qk command the text shows outside those blocks (in a code span, an
  indented or a fenced block: `qk run --cmplib LIB.DS FILE`) must name a command of `qk --help`,
  and each of its --options must be one that `qk COMMAND --help` or
  `qk --help` lists;
- every file or folder of the source tree that the text names
  (tests/host/qk_externc.sh, kernel/README.md, doc/xmldoc.md) must be there.
Exit 0, or 1 after naming each difference.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_guide import quoted_blocks  # noqa: E402

# The folders of the source tree that a manual names files in.
TREE_FOLDERS = ('base', 'bench', 'cmake', 'codegen', 'cstruct', 'dataflow', 'dataset', 'debugger', 'deriv',
                'doc', 'examples', 'external', 'front', 'host', 'kernel', 'listing', 'matrix', 'messages',
                'modules', 'objects', 'profile', 'random', 'runtime', 'special', 'store', 'tests', 'tools')
PATH = re.compile(r'(?<![\w./$-])((?:' + '|'.join(TREE_FOLDERS) + r')/[\w.+/-]*[\w/])')
COMMAND = re.compile(r'(?:^|(?<=[\s(/`]))qk\s+([a-z]+)\b([^`#\n]*)')
OPTION = re.compile(r'(?<![\w-])(--[a-z][a-z0-9-]*)')


def help_text(qk, *args):
    run = subprocess.run([qk, *args], capture_output=True, text=True, env=dict(os.environ, QK_PROGRESS_DELAY_MS='0'))
    return run.returncode, run.stdout + run.stderr


def code_texts(lines):
    """(line number, text) of every code span and code line of a manual."""
    fence = None
    for number, line in enumerate(lines, 1):
        if line.startswith('```'):
            fence = None if fence else line[:3]
            continue
        if fence or line.startswith('    '):
            yield number, line
            continue
        for span in re.findall(r'`([^`]+)`', line):
            yield number, span


def main():
    qk, root, *manuals = sys.argv[1:]
    _, general = help_text(qk, '--help')
    commands = set(re.findall(r'^  ([a-z]+) \[OPTIONS\]', general, re.M)) | {'help'}
    usage = {}
    failures = []
    for manual in manuals:
        with open(manual, encoding='utf-8') as f:
            lines = f.readlines()
        name = os.path.relpath(manual, root)
        quoted = set()
        for example, text, line, end in quoted_blocks(lines):
            quoted.update(range(line + 1, end + 1))
            path = os.path.join(root, 'examples', example)
            try:
                with open(path, encoding='utf-8') as f:
                    if f.read() != text:
                        failures.append(f'{name}:{line}: the block differs from examples/{example}')
            except OSError as e:
                failures.append(f'{name}:{line}: examples/{example}: {e.strerror}')
        # The quoted examples run in the suite as they stand (a usage error
        # among them on purpose): their commands are checked by running.
        for number, text in code_texts(lines):
            if number in quoted:
                continue
            for command, rest in COMMAND.findall(text):
                if command not in commands:
                    failures.append(f'{name}:{number}: qk has no command {command}')
                    continue
                if command not in usage:
                    usage[command] = help_text(qk, command, '--help')[1] if command != 'help' else general
                for option in OPTION.findall(rest):
                    if option not in usage[command] and option not in general:
                        failures.append(f'{name}:{number}: qk {command} has no option {option}')
        for number, line in enumerate(lines, 1):
            for path in PATH.findall(line):
                if not os.path.exists(os.path.join(root, path)):
                    failures.append(f'{name}:{number}: {path} is not in the tree')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
