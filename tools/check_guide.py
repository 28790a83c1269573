#!/usr/bin/env python3
"""Checks the user's guide against its examples.

    tools/check_guide.py [--write] doc/guide.md examples

A line `<!-- file: NAME -->` in the guide quotes the file NAME of the
examples folder: the fenced code block that follows it must hold exactly the
file's text (a program, a job, a session or its transcript, NAME.out, which
the suite checks against a run).  Every session (NAME.sh) must be quoted
with its transcript, so no example goes untold.  Exit 0, or 1 after naming
each difference.  With --write the marked blocks are rewritten from the
files instead (after an example changed: read the diff before keeping it).
"""
import os
import re
import sys


def quoted_blocks(lines):
    """(name, text, first line, end line) for each marked block of the
    guide: its text is lines[first:end] (first counted from 0)."""
    marker = re.compile(r'^<!-- file: (\S+) -->$')
    i = 0
    while i < len(lines):
        m = marker.match(lines[i])
        i += 1
        if not m:
            continue
        start = i
        while i < len(lines) and not lines[i].startswith('```'):
            i += 1
        if i == len(lines):
            yield m.group(1), None, start, start
            return
        fence = lines[i][:3]
        i += 1
        first = i
        while i < len(lines) and not lines[i].startswith(fence):
            i += 1
        yield m.group(1), ''.join(lines[first:i]), first, i
        i += 1


def main():
    args = sys.argv[1:]
    write = args[:1] == ['--write']
    if write:
        args = args[1:]
    guide, folder = args
    with open(guide, encoding='utf-8') as f:
        lines = f.readlines()
    failures = []
    quoted = set()
    replacements = []
    for name, text, line, end in quoted_blocks(lines):
        quoted.add(name)
        path = os.path.join(folder, name)
        if text is None:
            failures.append(f'{guide}:{line}: no code block after the marker of {name}')
            continue
        try:
            with open(path, encoding='utf-8') as f:
                want = f.read()
        except OSError as e:
            failures.append(f'{guide}:{line}: {name}: {e.strerror}')
            continue
        if text != want:
            if write:
                replacements.append((line, end, want))
            else:
                failures.append(f'{guide}:{line}: the block differs from {path}')
    for name in sorted(os.listdir(folder)):
        if name.endswith('.sh'):
            for wanted in (name, name[:-3] + '.out'):
                if wanted not in quoted:
                    failures.append(f'{guide}: {wanted} is not quoted')
    if write and replacements:
        for first, end, text in reversed(replacements):
            lines[first:end] = [text]
        with open(guide, 'w', encoding='utf-8') as f:
            f.write(''.join(lines))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
