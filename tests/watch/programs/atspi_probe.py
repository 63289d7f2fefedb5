#!/usr/bin/python3
# Test helper: prints the screen centre "X Y" of the first showing object
# named NAME in the accessible application of process PID, waiting up to
# TIMEOUT seconds for it to appear. For GTK 4, whose extents are relative to
# its window, the window's X position is added (given as WX WY).
#   atspi_probe.py PID NAME [TIMEOUT] [WX WY]
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


MENUS = (Atspi.Role.MENU, Atspi.Role.MENU_ITEM, Atspi.Role.MENU_BAR)


def find(node, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        states = node.get_state_set()
        # GTK 4 keeps VISIBLE but not SHOWING on its widgets.
        shown = states.contains(Atspi.StateType.SHOWING) or states.contains(Atspi.StateType.VISIBLE)
        # A menu of the same name (a main window's "Help") is not the button.
        if (node.get_name() == name and shown and node.get_extents(Atspi.CoordType.WINDOW).x >= 0
                and node.get_role() not in MENUS):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), name, depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    offset = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (0, 0)
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            node = find(app, name)
            if node:
                relative = offset != (0, 0) or app.get_toolkit_version().startswith("4")
                r = node.get_extents(Atspi.CoordType.WINDOW if relative else Atspi.CoordType.SCREEN)
                if r.width > 0 and r.height > 0 and r.x >= 0 and r.y >= 0:
                    print(r.x + offset[0] + r.width // 2, r.y + offset[1] + r.height // 2)
                    return 0
        time.sleep(0.2)
    print("not found", file=sys.stderr)
    return 1


sys.exit(main())
