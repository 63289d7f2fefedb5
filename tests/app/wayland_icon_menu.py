#!/usr/bin/python3
"""Quillet's icon window on a headless sway desktop with no tray, used with a
mouse, as a user without a tray uses it.

   wayland_icon_menu.py QUILLET_BINARY VIRTUAL_POINTER

Run inside tests/support/wayland-session.sh (sway) with QUILLET_HOME set.
VIRTUAL_POINTER is the tests' virtual mouse (tests/support/virtual_input.c),
started here before Quillet so that the seat has a pointer. A click on the
icon window must open the menu; the pointer then goes down the menu as a
user's eye follows the highlight (each entry under the pointer takes the
accessibility focus) and clicks the entry wanted:
  - the menu holds the commands and no Move (a compositor places the windows);
  - Configure Sounds... opens the dialog; the compositor's close leaves it
    (it has no Close command), and a click on its Cancel button closes it;
  - About Quillet... opens the About box, which a click on OK closes;
  - Hide Icon takes the window away, and a second start brings it back;
  - Close ends Quillet with status 0.
The windows are the compositor's own list (swaymsg); a button is found on
the accessibility bus, whose positions on Wayland are the window's own.
Prints "ok: ..." or "FAIL: ..." lines; exits 1 on any failure.
"""
import os
import subprocess
import sys
import time

from menu_checks import check_closed, check_entries, fail, failures, ok
from sway_desktop import HEIGHT, WIDTH, Atspi, GLib, Pointer, compositor_close, windows_of

def pump(seconds):
    """Lets the accessibility events in for SECONDS."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        pump(0.05)
    return None


class Focus:
    """The name of each object of process PID that takes the accessibility focus."""

    def __init__(self, pid):
        self.pid = pid
        self.names = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:state-changed:focused")

    def on_event(self, event):
        try:
            if event.detail1 == 1 and event.source.get_process_id() == self.pid:
                self.names.append(event.source.get_name().split("\t")[0])
        except GLib.Error:
            pass  # the object went away meanwhile

    def last(self):
        return self.names[-1] if self.names else None


def open_menu(pointer, focus, icon):
    """Clicks the icon window's middle. Returns the click's point."""
    x, y, width, height = icon
    at = (x + width // 2, y + height // 2)
    pointer.send("move %d %d" % at)
    pump(0.3)
    del focus.names[:]
    pointer.send("click")
    pump(0.5)
    return at


def choose(pointer, focus, at, wanted):
    """Goes down from AT, where the menu opened, until WANTED has the
    focus, and clicks it. Returns the entries passed on the way (or every
    entry, when WANTED is not there)."""
    seen = []
    step, pause = 4, 0.03
    dy = step
    while 0 < dy < 400:
        if not pointer.send("move %d %d" % (min(at[0] + 30, WIDTH), min(at[1] + dy, HEIGHT))):
            break
        pump(pause)
        name = focus.last()
        if name and step > 0 and (not seen or seen[-1] != name):
            seen.append(name)
        if name == wanted:
            # The focus may come later than the pointer on a busy machine:
            # once it has settled, the pointer goes back up, slowly, while
            # it has passed the entry.
            pump(0.25)
            if focus.last() == wanted:
                pointer.send("click")
                pump(0.3)
                return seen
            step, pause = -4, 0.15
        dy += step
    return seen


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    quillet, pointer_program = sys.argv[1:]
    pointer = Pointer(pointer_program)
    if not pointer.ready:
        sys.exit("FAIL: sway gives no virtual pointer")
    home = os.environ["QUILLET_HOME"]
    program = subprocess.Popen([quillet], stdout=subprocess.DEVNULL, stderr=open(home + "/icon-menu.log", "w"))
    focus = Focus(program.pid)
    try:
        run(quillet, program, pointer, focus)
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(10)
        pointer.end()
    sys.exit(1 if failures else 0)


def run(quillet, program, pointer, focus):
    windows = wait_for(lambda: windows_of(program.pid))
    if not windows or len(windows) != 1:
        fail("Quillet showed %s, not its icon window alone" % windows)
        return
    icon = next(iter(windows.values()))[1]

    at = open_menu(pointer, focus, icon)
    seen = choose(pointer, focus, at, "Configure Sounds...")
    if "Configure Sounds..." not in seen:
        fail("a click on the icon window opened no menu with Configure Sounds... (entries seen: %s)" % seen)
        return
    ok("a click on the icon window opens the menu (%s)" % seen)
    dialog = wait_for(lambda: [i for i, (title, _) in windows_of(program.pid).items() if title == "Configure Sounds"])
    if dialog:
        ok("Configure Sounds... opens the dialog")
        dialog = dialog[0]
        compositor_close(dialog)
        pump(1.0)
        if dialog in windows_of(program.pid):
            ok("the compositor's close leaves the dialog, which has no Close command")
        else:
            fail("the compositor's close closed the dialog, whose only way out is Cancel")
        there = dialog in windows_of(program.pid)
        if there and pointer.click_button(program.pid, dialog, "Cancel"):
            if wait_for(lambda: dialog not in windows_of(program.pid), 5):
                ok("a click on Cancel closes the dialog")
            else:
                fail("a click on Cancel left the dialog open")
        elif there:
            fail("the dialog shows no Cancel button on the accessibility bus")
    else:
        fail("Configure Sounds... opened no dialog; Quillet has %s" % windows_of(program.pid))
    if len(windows_of(program.pid)) != 1:
        return  # the icon window is covered: the rest cannot be reached

    at = open_menu(pointer, focus, icon)
    everything = choose(pointer, focus, at, "no such entry")
    check_entries(everything, "the menu", "which a Wayland compositor does not allow")
    # The pointer leaves the menu, and a click outside it closes it.
    pointer.click_at(5, 5)
    pump(0.5)

    before = set(windows_of(program.pid))
    at = open_menu(pointer, focus, icon)
    choose(pointer, focus, at, "About Quillet...")
    about = wait_for(lambda: set(windows_of(program.pid)) - before)
    if about:
        ok("About Quillet... opens the About box")
        box = sorted(about)[0]
        if pointer.click_button(program.pid, box, "OK"):
            if wait_for(lambda: box not in windows_of(program.pid), 5):
                ok("a click on OK closes the About box")
            else:
                fail("a click on OK left the About box open")
        else:
            fail("the About box shows no OK button on the accessibility bus")
    else:
        fail("About Quillet... opened no About box")
    if len(windows_of(program.pid)) != 1:
        return

    at = open_menu(pointer, focus, icon)
    choose(pointer, focus, at, "Hide Icon")
    if wait_for(lambda: not windows_of(program.pid), 5):
        ok("Hide Icon takes the icon window away")
    else:
        fail("Hide Icon left %s" % windows_of(program.pid))
    # A second start wakes the running copy, which shows its icon again.
    second = subprocess.run([quillet], capture_output=True, timeout=20)
    shown = wait_for(lambda: windows_of(program.pid), 5)
    if second.returncode == 0 and shown and len(shown) == 1:
        ok("a second start brings the icon window back")
        icon = next(iter(shown.values()))[1]
    else:
        fail("a second start did not bring the icon window back (exit %d, %s)" % (second.returncode, shown))
        return

    at = open_menu(pointer, focus, icon)
    choose(pointer, focus, at, "Close")
    check_closed(program)
    if windows_of(program.pid):
        fail("the icon window stayed after Close")


if __name__ == "__main__":
    main()
