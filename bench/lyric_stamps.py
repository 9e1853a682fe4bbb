#!/usr/bin/env python3
"""Prints the start of every timed syllable, in ms, one a line, from the
text `quindo-cli lyrics` prints ("MS=syllable" lines after a header)."""
import re
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        m = re.match(r"^(\d+)=", line.strip())
        if m:
            print(m.group(1))
