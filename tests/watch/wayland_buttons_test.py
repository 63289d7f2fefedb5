#!/usr/bin/python3
"""Button activations on sway, as quillet-watch reports them.

Runs inside tests/support/wayland-session.sh (sway). Usage:
  wayland_buttons_test.py native|xwayland QUILLET_WATCH INPUT_CLIENT PROGRAMS_DIR QT6_PROGRAM QT5_PROGRAM

A program not built is given as "none" and its cases are left out.

The input client (tests/support/virtual_input.c) gives the seat a pointer and
a keyboard before anything else starts; every key and click below goes
through the compositor to the program, as a user's would.

native: no X server. A native program's push button pressed from the
keyboard (Space, and Return where the toolkit honours it) and its check box
or radio button changed by key or mouse each give one command, in GTK 3,
Qt 6 and Qt 5; Return in a Qt dialog gives one for its default button. What the session does not allow
gives none: a mouse click on a push button that already has the focus, Return
on a Qt push button outside a dialog (Qt ignores it), and any GTK 4 push
button pressed from the keyboard (GTK 4 hands no keys to the accessibility
bus). A GTK 4 check box, which announces its mark at both the press and the
release, gives one command a click.

xwayland: beside Xwayland, an X11 GTK 3 program's Space and check box give
one command each, not one from the X11 input and one from the accessibility
bus, while a native program beside it is still heard.
"""
import json
import os
import subprocess
import sys
import time

from wayland_watch_run import PYTHON, WAYLAND as wayland, X11 as x11, TraceLines, end, fail, finish, on_bus, start, \
    start_watch

mode, watch_tool, input_client, programs = sys.argv[1:5]
def built(arg):
    return arg if arg and arg != "none" and os.path.exists(arg) else ""


qt_program = built(sys.argv[5] if len(sys.argv) > 5 else "")
qt5_program = built(sys.argv[6] if len(sys.argv) > 6 else "")
SPACE, RETURN, TAB = 57, 28, 15


if not os.path.exists(input_client):
    print("SKIP: the virtual input client was not built (it needs libxkbcommon-dev)")
    sys.exit(0)


class Input:
    """The virtual pointer and keyboard."""

    def __init__(self):
        self.process = subprocess.Popen(
            [input_client, "1280", "1024"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        line = self.process.stdout.readline().strip()
        if line != "ready":
            print("SKIP: the compositor takes no virtual input here (%s)" % (line or "no answer"))
            sys.exit(0)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok " + command:
            fail("the input client answered %r to %r" % (answer, command))

    def key(self, code):
        self.send("key %d" % code)

    def click(self, x, y):
        self.send("move %d %d" % (x, y))
        time.sleep(0.2)
        self.send("down")
        time.sleep(0.1)
        self.send("up")

    def close(self):
        self.process.stdin.close()
        self.process.wait(5)


class Trace(TraceLines):
    """The commands in the trace, by their control's class and caption."""

    def __init__(self, path):
        super().__init__(path)
        self.windows = {}  # hwnd -> (class, caption)
        self.commands = []  # (class, caption)

    def line(self, line):
        words = line.split(" ", 6)
        if words[0] == "window" and len(words) >= 6:
            self.windows[words[1]] = (words[2], words[6] if len(words) > 6 else "")
        elif words[0] == "command":
            control = str(int(words[2], 0) & 0xFFFF)
            self.commands.append(self.windows.get(control, ("?", "?")))

    def read(self):
        super().read()
        return self.commands


def centre_on_screen(pid, name):
    """Where the control called NAME of process PID is in sway's layout: its
    window's place from sway, plus its place in the window from the
    accessibility bus (on Wayland the two kinds of extents are alike)."""
    script = (
        "import gi,sys\ngi.require_version('Atspi','2.0')\nfrom gi.repository import Atspi\n"
        "d=Atspi.get_desktop(0)\n"
        "def find(a):\n"
        "  if a.get_name()==%r and a.get_role() in (Atspi.Role.PUSH_BUTTON,Atspi.Role.CHECK_BOX,Atspi.Role.RADIO_BUTTON):"
        " return a\n"
        "  for i in range(a.get_child_count()):\n"
        "    f=find(a.get_child_at_index(i))\n"
        "    if f: return f\n"
        "for i in range(d.get_child_count()):\n"
        "  a=d.get_child_at_index(i)\n"
        "  if a and a.get_process_id()==%d:\n"
        "    f=find(a)\n"
        "    if f:\n"
        "      e=f.get_extents(Atspi.CoordType.WINDOW); print(e.x+e.width//2, e.y+e.height//2); sys.exit(0)\n"
        "sys.exit(1)\n" % (name, pid)
    )
    found = subprocess.run([PYTHON, "-c", script], capture_output=True, text=True)
    if found.returncode != 0:
        return None
    x, y = (int(v) for v in found.stdout.split())
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True).stdout)

    def walk(node):
        if node.get("pid") == pid:
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            hit = walk(child)
            if hit:
                return hit
        return None

    node = walk(tree)
    if not node:
        return None
    return node["rect"]["x"] + node["window_rect"]["x"] + x, node["rect"]["y"] + node["window_rect"]["y"] + y


gtk3 = [PYTHON, os.path.join(programs, "gtk3_app.py")]
gtk4 = [PYTHON, os.path.join(programs, "gtk4_app.py")]

# A step: (what is done, the commands it must give). An action is a key
# code, or ("click", control name).
PUSH_GTK3 = ("Button", "Push")
CHECK_GTK3 = ("CheckBoxButton", "Check")
if mode == "native":
    programs_table = [
        ("GTK 3", gtk3, wayland, [
            ("Space on the focused push button", [SPACE], [PUSH_GTK3]),
            ("Return on the focused push button", [RETURN], [PUSH_GTK3]),
            ("a mouse click on the focused push button", [("click", "Push")], []),
            ("Tab to the check box and Space", [TAB, SPACE], [CHECK_GTK3]),
            ("a mouse click on the check box", [("click", "Check")], [CHECK_GTK3]),
            ("a mouse click on the second radio button", [("click", "Radio B")], [("RadioButton", "Radio B")]),
        ]),
        ("GTK 4", gtk4, wayland, [
            ("Space on the focused push button", [SPACE], []),
            ("Return on the focused push button", [RETURN], []),
            # GTK 4 announces the old mark at the press and the new one at
            # the release: one sound a click, marking and unmarking alike.
            ("a mouse click on the check box", [("click", "Tick")], [("CheckBoxButton", "Tick")]),
            ("a second mouse click on the check box", [("click", "Tick")], [("CheckBoxButton", "Tick")]),
        ]),
    ]
    if qt_program:
        programs_table += [
            ("Qt 6", [qt_program], wayland, [
                ("Space on the focused push button", [SPACE], [("Button", "Push Me")]),
                ("Return on the focused push button outside a dialog", [RETURN], []),
                ("Tab to the check box and Space", [TAB, SPACE], [("CheckBoxButton", "Check Me")]),
            ]),
            ("Qt 6 dialog", [qt_program, "--dialog"], wayland, [
                ("Return in the dialog's line edit", [RETURN], [("Button", "OK")]),
            ]),
        ]
    else:
        print("note: the Qt 6 cases are left out: no Qt test program was built")
    if qt5_program:
        # Qt 5's bridge, the older one, on Qt 5's Wayland platform.
        programs_table += [
            ("Qt 5", [qt5_program], wayland, [
                ("Space on the focused push button", [SPACE], [("Button", "Push Me")]),
                ("Return on the focused push button outside a dialog", [RETURN], []),
                ("Tab to the check box and Space", [TAB, SPACE], [("CheckBoxButton", "Check Me")]),
            ]),
            ("Qt 5 dialog", [qt5_program, "--dialog"], wayland, [
                ("Return in the dialog's line edit", [RETURN], [("Button", "OK")]),
            ]),
        ]
    else:
        print("note: the Qt 5 cases are left out: no Qt 5 test program was built")
else:
    programs_table = [
        ("X11 GTK 3", gtk3, x11, [
            ("Space on the focused push button", [SPACE], [PUSH_GTK3]),
            ("Tab to the check box and Space", [TAB, SPACE], [CHECK_GTK3]),
        ]),
        ("Wayland GTK 3 beside Xwayland", gtk3, wayland, [
            ("Space on the focused push button", [SPACE], [PUSH_GTK3]),
            ("Tab to the check box and Space", [TAB, SPACE], [CHECK_GTK3]),
        ]),
    ]

keys = Input()
watch_env = dict(os.environ, QUILLET_WATCH_DEBUG="1") if os.environ.get("QUILLET_TEST_DEBUG") else None
watch, trace_path, trace = start_watch([watch_tool] + (["--registry"] if mode == "xwayland" else []),
                                       "buttons-%s.trace" % mode, Trace, env=watch_env)
if not trace.first or "Wayland buttons from the accessibility bus" not in trace.first:
    fail("the trace's first line does not name the Wayland button source: %r" % trace.first)
time.sleep(1.5)  # the watch reaches the bus and registers its keystroke listener

for label, command, env, steps in programs_table:
    process = start(command, env)
    if not on_bus(process.pid):
        fail("%s never joined the accessibility bus" % label)
        end(process)
        continue
    time.sleep(2.0)  # its window is shown, focused and read
    for what, actions, expected in steps:
        before = len(trace.read())
        for action in actions:
            if isinstance(action, tuple):
                at = centre_on_screen(process.pid, action[1])
                if at is None:
                    fail("%s: %s: the control %r was not found" % (label, what, action[1]))
                    continue
                keys.click(*at)
            else:
                keys.key(action)
            time.sleep(0.4)
        time.sleep(1.2)  # a command, were there one, comes well within this
        got = trace.read()[before:]
        print("%s, %s: %s" % (label, what, got or "no command"), flush=True)
        if got != expected:
            fail("%s, %s: expected %s, the watch reported %s" % (label, what, expected or "no command", got))
    end(process)
    time.sleep(0.5)

keys.close()
finish(watch, trace_path, said_at_most=3000)
