#!/usr/bin/python3
# Starts the dialog driver on the test desktop and checks, through the
# accessibility bus, that the dialog's controls are there with their names
# and roles, those of the page in front showing and those of the page in
# the back not; then ends the driver it started.
#   dialog_a11y_probe.py DRIVER WORK_FOLDER
# Exits 77 (skipped) when no desktop could be had.
import os
import subprocess
import sys
import time

if not os.environ.get("DISPLAY"):
    print("skipped:", os.environ.get("QUILLET_DESKTOP_ERROR", "no DISPLAY"))
    sys.exit(77)

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# (role, name, showing): the program page is in front when the dialog opens.
EXPECTED = [
    ("dialog", "Configure Sounds", True),
    ("page tab", "Program Sounds", True),
    ("page tab", "Button Sounds", True),
    ("text", "Starting Sound", True),
    ("text", "Ending Sound", True),
    ("push button", "Add", True),
    ("push button", "Delete", True),
    ("push button", "Starting Sound", True),
    ("push button", "Ending Sound", True),
    ("push button", "Cancel", True),
    ("push button", "Preview Starting Sound", True),
    ("push button", "Preview Ending Sound", True),
    ("label", "Program Name:", True),
    ("text", "Button Text", False),
    ("text", "Button Sound", False),
    ("push button", "Button Sound", False),
    ("push button", "Preview Button Sound", False),
]
# A dialog window may be reported as a frame or a plain filler by some
# versions; a text box as an entry.
SAME_ROLE = {"frame": "dialog", "filler": "dialog", "entry": "text"}


def walk(node, seen, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.get_role_name()
        name = node.get_name()
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        seen.append((SAME_ROLE.get(role, role), name, showing))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), seen, depth + 1)
    except Exception:
        return


def tree_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                seen = []
                walk(app, seen)
                return seen
        except Exception:
            continue
    return None


def main():
    driver, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    child = subprocess.Popen([driver, work], stdout=subprocess.PIPE, env=env)
    try:
        if child.stdout.readline().strip() != b"shown":
            print("the driver did not show the dialog")
            return 1
        missing = EXPECTED
        seen = []
        deadline = time.time() + 20
        while time.time() < deadline:
            seen = tree_of(child.pid) or []
            missing = [e for e in EXPECTED if e not in seen]
            if not missing:
                break
            time.sleep(0.3)
        if missing:
            print("missing on the accessibility bus:", missing)
            print("seen:", sorted(set(seen)))
            return 1
        print("all %d controls found" % len(EXPECTED))
        return 0
    finally:
        child.terminate()
        try:
            child.wait(5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


sys.exit(main())
