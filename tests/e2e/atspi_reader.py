#!/usr/bin/python3
"""An accessibility client, as a screen reader would be: it listens to every event the
program sends and reads the element each one names, and it walks the program's whole
tree again and again. Every read is a question the program must answer about an object
it still has. It runs for at most SECONDS and prints what it read, one line a second.

With "cached" as third argument it keeps libatspi's own cache of the tree, as Orca does:
what it learnt of an element stays until an event says otherwise, so it asks about
elements the program may have let go since, by the ids it was given then."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The helper beside this script is imported without leaving compiled files in the sources.
sys.dont_write_bytecode = True
from atspi_program import find_program  # noqa: E402

APP = sys.argv[1]
SECONDS = float(sys.argv[2])
CACHED = len(sys.argv) > 3 and sys.argv[3] == "cached"
MAX_NODES = 3000
MAX_DEPTH = 14

counts = {"events": 0, "nodes": 0, "walks": 0, "errors": 0}
# What a screen reader would announce on its own or name the window by: alerts and frames,
# each printed once as "heard ROLE: NAME".
heard = set()


def read(node):
    # What a screen reader asks of an element: its name, role, states and text.
    try:
        name = node.get_name()
        role = node.get_role_name()
        if role in ("alert", "notification", "frame") and name and (role, name) not in heard:
            heard.add((role, name))
            print("heard %s: %s" % (role, name), flush=True)
        node.get_state_set()
        node.get_description()
        node.get_index_in_parent()
        node.get_attributes()
        node.get_relation_set()
        text = node.get_text_iface()
        if text is not None:
            Atspi.Text.get_text(text, 0, min(Atspi.Text.get_character_count(text), 200))
        counts["nodes"] += 1
    except GLib.Error:
        # The element went away between the event and the question: the program said so.
        counts["errors"] += 1


def on_event(event):
    counts["events"] += 1
    # A child added or removed comes with the event: a screen reader reads it at once.
    if isinstance(event.any_data, Atspi.Accessible):
        read(event.any_data)
    if event.source is not None:
        read(event.source)
        try:
            parent = event.source.get_parent()
            if parent is not None:
                read(parent)
        except GLib.Error:
            counts["errors"] += 1


def walk():
    app = find_program(APP)
    if app is None:
        return True
    seen = 0
    stack = [(app, 0)]
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        read(node)
        if depth >= MAX_DEPTH:
            continue
        try:
            for i in range(min(node.get_child_count(), 200)):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append((child, depth + 1))
        except GLib.Error:
            counts["errors"] += 1
    counts["walks"] += 1
    return True


def report():
    print("read events=%(events)d nodes=%(nodes)d walks=%(walks)d gone=%(errors)d" % counts, flush=True)
    return True


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)
if not CACHED:
    # Nothing of the program is cached here: every read is a question to it.
    Atspi.get_desktop(0).set_cache_mask(Atspi.Cache.NONE)
Atspi.set_timeout(2000, 4000)

GLib.timeout_add(300, walk)
GLib.timeout_add(1000, report)
GLib.timeout_add(int(SECONDS * 1000), lambda: Atspi.event_quit())
print("ready", flush=True)
Atspi.event_main()
report()
