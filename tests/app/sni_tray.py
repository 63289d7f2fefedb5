#!/usr/bin/python3
"""Quillet's icon in a StatusNotifierItem tray, as KDE Plasma and GNOME's
AppIndicator extension show it.

   sni_tray.py QUILLET_BINARY [VIRTUAL_POINTER]

Run inside a desktop session (DISPLAY and a private session bus) with
QUILLET_HOME set; with VIRTUAL_POINTER (tests/support/virtual_input.c),
inside a headless sway session, where the compositor lists the windows and
that mouse closes the dialog and the box with their buttons, as there is no
keyboard. The script is the tray: it owns org.kde.StatusNotifierWatcher
on the session bus and says a host is there, starts Quillet, and then, as a
tray host would, reads the item Quillet registers and its menu
(com.canonical.dbusmenu), and clicks each command through the menu's Event
call. It checks that the menu holds the commands and not Move, and that each
command does what it says. Prints "ok: ..." or "FAIL: ..." lines; exits 1 on
any failure.
"""
import os
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib
from menu_checks import check_closed, check_entries, fail, failures, ok

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

class Watcher:
    """The StatusNotifierWatcher: remembers the items that register."""

    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (bus name, object path)
        self.lock = threading.Lock()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        bus.register_object("/StatusNotifierWatcher", info, self.on_call, self.on_get, None)

    def on_call(self, bus, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may name itself by its bus name or by its object path.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.lock:
                self.items.append(item)
            bus.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(self, bus, sender, path, iface, prop):
        with self.lock:
            if prop == "RegisteredStatusNotifierItems":
                return GLib.Variant("as", [name + path for name, path in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def take_item(self):
        with self.lock:
            return self.items.pop(0) if self.items else None


def wait_for(predicate, seconds=15.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


class X11Desktop:
    """Quillet's windows on an X server, through xdotool."""

    def named(self, pid, title):
        command = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % title]
        result = subprocess.run(command, capture_output=True, text=True)
        return result.stdout.split()[0] if result.stdout.split() else None

    def of(self, pid):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                                text=True)
        return set(result.stdout.split())

    # The key that presses each button: the dialog's Cancel by its access
    # key (the dialog has no cancel button), the About box's OK by Escape.
    KEYS = {"Cancel": "alt+c", "OK": "Escape"}

    def close(self, pid, window, button):
        # What a user does: the focus to the box, then the button's key.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", self.KEYS[button]], capture_output=True)

    def end(self):
        pass


class SwayDesktop:
    """Quillet's windows on sway: the compositor's list, and a mouse."""

    def __init__(self, pointer_program):
        import sway_desktop
        self.sway = sway_desktop
        self.pointer = sway_desktop.Pointer(pointer_program)
        if not self.pointer.ready:
            sys.exit("FAIL: the compositor gives no virtual pointer")

    def named(self, pid, title):
        return next((i for i, (name, _) in self.sway.windows_of(pid).items() if name == title), None)

    def of(self, pid):
        return set(self.sway.windows_of(pid))

    def close(self, pid, window, button):
        if not self.pointer.click_button(pid, window, button):
            fail("no %s button to close the window with" % button)

    def end(self):
        self.pointer.end()


def has_owner(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def item_property(bus, item, name):
    reply = bus.call_sync(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None, Gio.DBusCallFlags.NONE,
                          5000, None)
    return reply.unpack()[0]


def menu_entries(bus, service, menu_path):
    """The menu's entries as (id, label without mnemonic marks), separators as "-"."""
    reply = bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (_, _, children) = reply.unpack()
    entries = []
    for child in children:
        child_id, props, _ = child
        if not props.get("visible", True):
            continue
        if props.get("type") == "separator":
            entries.append((child_id, "-"))
        else:
            entries.append((child_id, props.get("label", "").replace("_", "")))
    return entries


def click(bus, service, menu_path, entry_id):
    bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("s", ""), 0)), None,
                  Gio.DBusCallFlags.NONE, 5000, None)


def drive(bus, watcher, quillet, desktop, loop):
    try:
        run(bus, watcher, quillet, desktop)
    except Exception as error:  # a D-Bus error is a failure of the case, with its text
        fail("unexpected error: %s" % error)
    finally:
        GLib.idle_add(loop.quit)


def run(bus, watcher, quillet, desktop):
    home = os.environ["QUILLET_HOME"]
    program = subprocess.Popen([quillet], stdout=subprocess.DEVNULL, stderr=open(home + "/quillet.log", "w"))
    try:
        item = wait_for(watcher.take_item)
        if not item:
            fail("Quillet registered no item with the StatusNotifierWatcher")
            return
        ok("the icon registered as a StatusNotifierItem (%s)" % item[0])
        time.sleep(0.5)  # an icon window, were one shown as well, is up by now
        shown = desktop.of(program.pid)
        if shown:
            fail("with the icon in the tray, Quillet shows windows as well: %s" % sorted(shown))
        else:
            ok("the icon in the tray is the only place it shows")
        menu_path = item_property(bus, item, "Menu")
        entries = menu_entries(bus, item[0], menu_path)
        labels = [label.split("\t")[0] for _, label in entries]
        check_entries(labels, "the tray menu", "which does nothing there")
        ids = {label.split("\t")[0]: entry_id for entry_id, label in entries}

        click(bus, item[0], menu_path, ids["Configure Sounds..."])
        window = wait_for(lambda: desktop.named(program.pid, "Configure Sounds"))
        if window:
            ok("Configure Sounds... opens the dialog")
            desktop.close(program.pid, window, "Cancel")
            if not wait_for(lambda: not desktop.named(program.pid, "Configure Sounds"), 5):
                fail("the dialog did not close")
        else:
            fail("Configure Sounds... opened no dialog")

        # The About box is known as the window of Quillet's that comes.
        before = desktop.of(program.pid)
        click(bus, item[0], menu_path, ids["About Quillet..."])
        new = wait_for(lambda: desktop.of(program.pid) - before)
        if new:
            ok("About Quillet... opens the About box")
            window = sorted(new)[0]
            desktop.close(program.pid, window, "OK")
            if not wait_for(lambda: window not in desktop.of(program.pid), 5):
                fail("the About box did not close")
        else:
            fail("About Quillet... opened no About box")

        # Switch To... does nothing on this desktop, as the help says: nothing
        # opens, and Quillet goes on.
        before = desktop.of(program.pid)
        click(bus, item[0], menu_path, ids["Switch To..."])
        time.sleep(1)
        if program.poll() is None and desktop.of(program.pid) == before:
            ok("Switch To... does nothing, as the help says, and Quillet goes on")
        else:
            fail("Switch To... ended Quillet or opened a window")

        viewer_log = os.environ["QUILLET_TEST_VIEWER_LOG"]
        click(bus, item[0], menu_path, ids["Help..."])
        if wait_for(lambda: os.path.exists(viewer_log) and open(viewer_log).read().strip()):
            ok("Help... starts the help viewer on %s" % open(viewer_log).read().strip())
        else:
            fail("Help... started no help viewer")

        click(bus, item[0], menu_path, ids["Hide Icon"])
        if wait_for(lambda: not has_owner(bus, item[0])):
            ok("Hide Icon takes the icon out of the tray")
        else:
            fail("Hide Icon left the item on the bus")
        # A second start wakes the running copy, which shows its icon again.
        second = subprocess.run([quillet], capture_output=True, timeout=20)
        again = wait_for(watcher.take_item)
        if second.returncode == 0 and again:
            ok("a second start brings the icon back to the tray")
            item = again
            menu_path = item_property(bus, item, "Menu")
            ids = {label.split("\t")[0]: entry_id for entry_id, label in menu_entries(bus, item[0], menu_path)}
        else:
            fail("a second start did not bring the icon back (exit %d)" % second.returncode)

        click(bus, item[0], menu_path, ids["Close"])
        check_closed(program)
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=10)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    desktop = SwayDesktop(sys.argv[2]) if len(sys.argv) == 3 else X11Desktop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), None, Gio.DBusCallFlags.NONE,
                          5000, None)
    if reply.unpack()[0] != 1:
        sys.exit("FAIL: cannot own org.kde.StatusNotifierWatcher")
    loop = GLib.MainLoop()
    threading.Thread(target=drive, args=(bus, watcher, sys.argv[1], desktop, loop), daemon=True).start()
    loop.run()
    desktop.end()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
