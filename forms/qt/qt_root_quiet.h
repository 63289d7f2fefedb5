// While Quillet shows nothing but its icon, Qt's own X connection stops
// following the root window's property changes, and follows them again
// before any other window of Quillet's shows.
//
// Qt selects the root's property changes for a few things of its own, and a
// window manager changes the root's properties several times for every
// window it manages or focuses: each change woke Qt's reader thread and the
// program's thread, all day, for nothing a resting icon needs. What Qt reads
// from them matters only once a window of Quillet's is up:
//   - the clipboard asks the server for a timestamp by changing a root
//     property and waiting for its notice, with no time limit, so the
//     changes must be followed again before any window that could copy or
//     paste shows;
//   - the work area (_NET_WORKAREA), where menus and dialogs are placed, and
//     the window manager's list of what it supports (_NET_SUPPORTED) are read
//     again only on their notices. A value that changed while the root was
//     unheard is told to Qt once it is followed again, as the notice it
//     missed.
// Without an X connection (Wayland, offscreen) this does nothing.
#pragma once

class QWidget;

namespace forms::qt {

// Marks WINDOW as one that may stay up while the root goes unheard: the
// desktop icon, whose window has no text to copy.
void MarkQuietWindow(QWidget& window);

// Starts and ends the watch over Quillet's windows. The end follows the
// root's property changes again, as Qt left them.
void BeginQuietRoot();
void EndQuietRoot();

}  // namespace forms::qt
