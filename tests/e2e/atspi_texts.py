#!/usr/bin/python3
"""What a screen reader finds on the program's screen now: one line per showing element,
"ROLE<TAB>NAME<TAB>TEXT<TAB>focused" (the last field only for the focused one)."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The helper beside this script is imported without leaving compiled files in the sources.
sys.dont_write_bytecode = True
from atspi_program import find_program  # noqa: E402

APP = sys.argv[1] if len(sys.argv) > 1 else "residencial"


def main():
    Atspi.set_timeout(2000, 4000)
    app = find_program(APP)
    if app is None:
        print("no program on the accessibility bus", file=sys.stderr)
        return 1
    stack = [(app, 0)]
    seen = 0
    while stack and seen < 4000:
        node, depth = stack.pop()
        seen += 1
        try:
            states = node.get_state_set()
            if depth > 0 and not states.contains(Atspi.StateType.SHOWING):
                continue
            text = ""
            iface = node.get_text_iface()
            if iface is not None:
                text = Atspi.Text.get_text(iface, 0, min(Atspi.Text.get_character_count(iface), 200))
            focused = "focused" if states.contains(Atspi.StateType.FOCUSED) else ""
            print("%s\t%s\t%s\t%s" % (node.get_role_name(), node.get_name() or "", text, focused))
            for i in range(min(node.get_child_count(), 300)):
                child = node.get_child_at_index(i)
                if child is not None and depth < 20:
                    stack.append((child, depth + 1))
        except GLib.Error:
            continue
    return 0


sys.exit(main())
