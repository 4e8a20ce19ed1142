#!/usr/bin/python3
"""Reads a running program through AT-SPI, as a screen reader does.

    atspi_reader.py APPLICATION WINDOW

prints one JSON object per accessible object of the top-level window named WINDOW of
the application named APPLICATION, depth first: its role, name, states and the names
of its actions. Exits 3 when the application or the window is not (yet) there.
"""
import json
import sys

import pyatspi


def walk(accessible, depth=0):
    yield depth, accessible
    if depth > 30:
        return
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def main():
    application, window_name = sys.argv[1], sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a is not None and a.name.lower() == application.lower()), None)
    if app is None:
        return 3
    window = next((w for w in app if w is not None and w.name == window_name), None)
    if window is None:
        return 3
    for depth, accessible in walk(window):
        states = accessible.getState().getStates()
        print(json.dumps({
            "depth": depth,
            "role": accessible.getRoleName(),
            "name": accessible.name,
            "states": sorted(pyatspi.stateToString(s) for s in states),
            "actions": actions(accessible),
        }, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
