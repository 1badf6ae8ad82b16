#!/usr/bin/env python3
"""Lists the functions in src/ whose bodies run over a number of lines (60 unless given).

Usage: tools/long-functions.py [limit]

It goes by the layout .clang-format gives: a function's body opens with a "{" alone at the
start of a line and closes with a "}" alone at the start of a line; the line before the "{"
names the function. Exits 1 when any is found."""
import pathlib
import sys

limit = int(sys.argv[1]) if len(sys.argv) > 1 else 60
root = pathlib.Path(__file__).resolve().parent.parent
found = 0
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    lines = path.read_text(encoding="utf-8").splitlines()
    start = None
    for number, line in enumerate(lines):
        if line == "{" and number > 0:
            start = number
        elif line.startswith("}") and not line.startswith("};") and start is not None:
            length = number - start - 1
            if length > limit:
                name = lines[start - 1].strip()
                print(f"{path.relative_to(root)}:{start}: {length} lines: {name}")
                found += 1
            start = None
sys.exit(1 if found else 0)
