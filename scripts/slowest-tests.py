#!/usr/bin/env python3
"""Prints the slowest tests of a CTest JUnit file: slowest-tests.py FILE [COUNT]."""
import sys
import xml.etree.ElementTree as ET

cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 15
timed = sorted(((float(c.get("time", 0)), c.get("name", "?")) for c in cases), reverse=True)
total = sum(t for t, _ in timed)
print(f"Slowest {min(count, len(timed))} of {len(timed)} tests ({total:.0f} s of test time in all):")
for seconds, name in timed[:count]:
    print(f"  {seconds:7.1f} s  {name}")
