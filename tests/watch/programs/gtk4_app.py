#!/usr/bin/python3
# A small GTK 4 program for the watch tests: a push button with a mnemonic, a
# check box and a toggle button.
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
loop.run()
