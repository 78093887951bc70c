#!/usr/bin/env python3
# The accessibility probe: reads a program's accessible tree and its events on the AT-SPI bus, as
# a screen reader (Orca) does, through pyatspi.
#   a11y_probe.py tree PID [--depth N]       the program's tree as JSON: role, name, description,
#                                             states, children (a list's first rows only)
#   a11y_probe.py watch APP OUT --seconds S  writes "ready" to OUT once its listeners are
#                                             registered, then one JSON line per event of the
#                                             application of that name, until S seconds have
#                                             passed or it is ended. A program reads the
#                                             listeners when it starts: start it after "ready".
# Every call has a bound: tree waits at most 30 s for the program to be on the bus.
import argparse
import json
import sys
import time

import pyatspi
from gi.repository import GLib

# The events a screen reader listens to for what it speaks without the user moving the focus.
EVENTS = [
    "object:state-changed:showing",
    "object:property-change:accessible-name",
    "object:children-changed",
    "object:text-changed",
    "object:announcement",
    "object:state-changed:focused",
    "object:selection-changed",
    "object:active-descendant-changed",
    "focus:",
]

# A list's rows beyond these are counted, never walked: a log holds any number of them.
LIST_ROWS_SHOWN = 20


def application(pid, seconds):
    deadline = time.monotonic() + seconds
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        if time.monotonic() > deadline:
            sys.exit(f"probe: no application of process {pid} on the accessibility bus")
        time.sleep(0.1)


def states(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def labels_under(obj, depth=0):
    """The names of the label descendants: what Orca speaks of a notification after its role."""
    found = []
    if depth > 4:
        return found
    for child in obj:
        if child is None:
            continue
        if child.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
            found.append(child.name)
        found += labels_under(child, depth + 1)
    return found


def node(obj, depth):
    entry = {
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "states": states(obj),
        "child_count": obj.childCount,
    }
    if depth > 0:
        shown = obj.childCount
        if obj.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
            shown = min(shown, LIST_ROWS_SHOWN)
        entry["children"] = [node(obj.getChildAtIndex(i), depth - 1) for i in range(shown)
                             if obj.getChildAtIndex(i) is not None]
    return entry


def tree(args):
    app = application(args.pid, 30)
    json.dump(node(app, args.depth), sys.stdout, indent=1)
    print()


def watch(args):
    out = open(args.out, "a", buffering=1)

    def record(event):
        try:
            source = event.source
            if source.get_application().name != args.app:
                return
            entry = {
                "type": event.type,
                "detail1": event.detail1,
                "detail2": event.detail2,
                "role": source.getRoleName(),
                "name": source.name,
                "description": source.description,
                "data": event.any_data if isinstance(event.any_data, (str, int)) else None,
            }
            if source.getRole() == pyatspi.ROLE_NOTIFICATION:
                entry["labels"] = labels_under(source)
            out.write(json.dumps(entry) + "\n")
        except Exception as error:  # an object gone before it was read is recorded as such
            out.write(json.dumps({"type": event.type, "error": str(error)}) + "\n")

    pyatspi.Registry.registerEventListener(record, *EVENTS)
    out.write("ready\n")
    GLib.timeout_add(int(args.seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    t = commands.add_parser("tree")
    t.add_argument("pid", type=int)
    t.add_argument("--depth", type=int, default=8)
    w = commands.add_parser("watch")
    w.add_argument("app")
    w.add_argument("out")
    w.add_argument("--seconds", type=float, default=120)
    args = parser.parse_args()
    {"tree": tree, "watch": watch}[args.command](args)


if __name__ == "__main__":
    main()
