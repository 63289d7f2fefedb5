#!/usr/bin/python3
# A small GTK 3 program for the watch tests: a main window with a push button,
# a check box, two radio buttons and a toggle button; with --dialog it also
# opens a dialog transient for the main window once that is shown, and with
# --second a second main window (of its own, not transient). SIGUSR1
# makes it hang (its main loop sleeps 20 s), for the tests of a program that
# stops answering.
import signal
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Quillet GTK3 test")
window.set_default_size(360, 240)
window.connect("destroy", Gtk.main_quit)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
window.add(box)
push = Gtk.Button.new_with_mnemonic("_Push")
box.pack_start(push, False, False, 0)
box.pack_start(Gtk.CheckButton.new_with_mnemonic("_Check"), False, False, 0)
radio_a = Gtk.RadioButton.new_with_label(None, "Radio A")
radio_b = Gtk.RadioButton.new_with_label_from_widget(radio_a, "Radio B")
box.pack_start(radio_a, False, False, 0)
box.pack_start(radio_b, False, False, 0)
box.pack_start(Gtk.ToggleButton.new_with_label("Toggle"), False, False, 0)
box.pack_start(Gtk.Entry(), False, False, 0)


def open_dialog():
    dialog = Gtk.Dialog(title="Quillet GTK3 dialog", transient_for=window)
    dialog.add_button("_Close", Gtk.ResponseType.CLOSE)
    dialog.connect("response", lambda d, r: d.destroy())
    dialog.show_all()
    return False


def open_second():
    second = Gtk.Window(title="Quillet GTK3 second window")
    second.set_default_size(200, 100)
    second.show_all()
    return False


if "--dialog" in sys.argv:
    window.connect("map-event", lambda *a: GLib.timeout_add(300, open_dialog) and False)
if "--second" in sys.argv:
    window.connect("map-event", lambda *a: GLib.timeout_add(300, open_second) and False)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: time.sleep(20) or True)
window.show_all()
push.grab_focus()
Gtk.main()
