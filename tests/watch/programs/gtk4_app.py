#!/usr/bin/python3
# A small GTK 4 program for the watch tests: a push button with a mnemonic, a
# check box and a toggle button. The key D opens a dialog, transient for the
# main window, whose Close button closes it.
import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("quillet-gtk4-test")
loop = GLib.MainLoop()
window = Gtk.Window(title="Quillet GTK4 test")
window.set_default_size(360, 200)
window.connect("close-request", lambda w: loop.quit() or False)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
window.set_child(box)
push = Gtk.Button.new_with_mnemonic("_Hello")
box.append(push)
box.append(Gtk.CheckButton.new_with_label("Tick"))
box.append(Gtk.ToggleButton.new_with_label("Toggle"))
window.present()
push.grab_focus()


def open_dialog():
    dialog = Gtk.Window(title="Quillet GTK4 dialog", transient_for=window)
    dialog.set_default_size(240, 120)
    close = Gtk.Button.new_with_mnemonic("_Close")
    close.connect("clicked", lambda b: dialog.destroy())
    dialog.set_child(close)
    dialog.present()


keys = Gtk.EventControllerKey()
keys.connect("key-pressed", lambda c, keyval, code, state: keyval == ord("d") and not open_dialog())
window.add_controller(keys)
loop.run()
