"""What the tests on a headless sway desktop use in place of xdotool: the
compositor's list of windows (swaymsg), its close request, the accessibility
bus for a window's buttons, and a mouse (tests/support/virtual_input.c).
"""
import json
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

WIDTH, HEIGHT = 1280, 1024  # the output tests/support/wayland-session.sh gives sway


def windows_of(pid):
    """The compositor's windows of process PID: {con_id: (title, (x, y, width, height))},
    the rectangle the program's own surface covers on the output."""
    reply = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True).stdout
    found = {}

    def walk(node):
        if node.get("pid") == pid:
            r, w = node["rect"], node["window_rect"]
            found[node["id"]] = (node.get("name") or "", (r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(reply or "{}"))
    return found


def compositor_close(con_id):
    """Asks the program to close a window, as a close button in the compositor's frame would."""
    subprocess.run(["swaymsg", "-q", "[con_id=%d] kill" % con_id], capture_output=True)


def window_active(node):
    """Whether the window that holds accessible NODE (the child of its
    application) is the active one."""
    try:
        parent = node.get_parent()
        while parent and parent.get_role() != Atspi.Role.APPLICATION:
            node, parent = parent, parent.get_parent()
        return bool(parent) and node.get_state_set().contains(Atspi.StateType.ACTIVE)
    except GLib.Error:
        return False  # the object went away meanwhile


def shown_button(pid, name):
    """The push button NAME (without its "&") of process PID now showing, from the
    accessibility bus; None when there is none."""
    desktop = Atspi.get_desktop(0)

    def find(node, depth):
        try:
            if (node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name().replace("&", "") == name
                    and node.get_state_set().contains(Atspi.StateType.SHOWING)):
                return node
            for i in range(node.get_child_count() if depth < 8 else 0):
                child = node.get_child_at_index(i)
                found = child and find(child, depth + 1)
                if found:
                    return found
        except GLib.Error:
            pass  # the object went away meanwhile
        return None

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app and app.get_process_id() == pid:
            return find(app, 0)
    return None


def settled_rect(pid, con_id, end):
    """The rectangle of process PID's window CON_ID once two looks 0.2 s apart
    agree, or the last one seen at monotonic time END; None when it is gone."""
    rect = windows_of(pid).get(con_id, ("", None))[1]
    while rect and time.monotonic() < end:
        time.sleep(0.2)
        again = windows_of(pid).get(con_id, ("", None))[1]
        if again == rect:
            break
        rect = again
    return rect


class Pointer:
    """The virtual mouse: one command a line, each answered once the compositor has it.
    Start it before the programs that are to see a pointer."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, str(WIDTH), str(HEIGHT)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip() == "ok " + command

    def click_at(self, x, y):
        self.send("move %d %d" % (x, y))
        time.sleep(0.2)  # the program sees the pointer arrive before the press, as with a hand
        return self.send("click")

    def click_button(self, pid, con_id, name, seconds=5.0):
        """Clicks the push button NAME of process PID in its window CON_ID (the
        compositor's id). False when no such button shows within SECONDS, or
        the window is gone."""
        end = time.monotonic() + seconds
        button = shown_button(pid, name)
        while not button and time.monotonic() < end:
            time.sleep(0.1)
            button = shown_button(pid, name)
        if not button:
            return False
        # A window the compositor lists may not take input yet (a program
        # slowed by a sanitizer has not drawn it): the toolkit marks it
        # active once it has it. Clicked regardless when that never shows.
        while not window_active(button) and time.monotonic() < end:
            time.sleep(0.1)
        # Sway may still place a new floating window anew once it has drawn
        # (25 pixels lower, seen under a sanitizer's load): its place is read
        # once it has held still, not when it was first listed.
        rect = settled_rect(pid, con_id, end)
        if not rect:
            return False
        # On Wayland a toolkit gives positions within the window.
        extents = button.get_extents(Atspi.CoordType.WINDOW)
        return self.click_at(rect[0] + extents.x + extents.width // 2, rect[1] + extents.y + extents.height // 2)

    def end(self):
        self.process.stdin.close()
        self.process.wait(5)
