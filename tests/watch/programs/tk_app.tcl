# A small Tk program for the watch tests, run by wish: a main window with a
# button and a check box, and with --dialog a dialog transient for it. Tk
# holds each top-level in a wrapper window of its own making.
wm title . "Quillet Tk test"
button .stay -text "Stay"
checkbutton .tick -text "Tick"
pack .stay .tick -padx 20 -pady 6
if {[lsearch -exact $argv --dialog] >= 0} {
  after 300 {
    toplevel .dialog
    wm title .dialog "Quillet Tk dialog"
    wm transient .dialog .
    button .dialog.close -text "Close" -command {destroy .dialog}
    pack .dialog.close -padx 20 -pady 20
  }
}
