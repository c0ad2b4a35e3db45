#!/usr/bin/env python3
"""Fails when a product file includes a header of a folder later in the data flow.
   tests/include_layers.py SOURCE_DIR FOLDER...   (the folders in data-flow order)"""
import os
import re
import sys

KNOWN = set()  # reaches into a later stage that are allowed for now: none

root, order = sys.argv[1], sys.argv[2:]
rank = {folder: i for i, folder in enumerate(order)}
found = set()
for folder in order:
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.endswith((".h", ".cpp")) or name.endswith("_test.cpp"):
            continue
        path = f"{folder}/{name}"
        with open(os.path.join(root, path)) as f:
            for n, line in enumerate(f, 1):
                m = re.match(r'#include "((\w+)/[^"]+)"', line)
                if m and m.group(2) in rank and rank[m.group(2)] > rank[folder]:
                    found.add((path, m.group(1)))
                    if (path, m.group(1)) not in KNOWN:
                        print(f"{path}:{n}: includes {m.group(1)}, a later stage")
new = found - KNOWN
for path, header in sorted(KNOWN - found):
    print(f"{path} no longer includes {header}: take it off the known list")
sys.exit(1 if new or KNOWN - found else 0)
