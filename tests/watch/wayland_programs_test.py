#!/usr/bin/python3
"""Program starts and ends on a Wayland desktop, as quillet-watch reports them.

Runs inside tests/support/wayland-session.sh. Usage:
  wayland_programs_test.py native|xwayland QUILLET_WATCH PROGRAMS_DIR [QT_PROGRAM]

native: quillet-watch hears the accessibility registry (no DISPLAY) and, on
sway and KWin, the compositor's window list. A program running before it
starts is not reported as started (its end is, as the X11 watch reports the
end of a window it found at its start); a GTK 3, a GTK 4 and a Qt 6 program
each give one create and one destroy, though on sway and KWin both sources
see them (and on sway desktop files name the test programs). On sway and
KWin, a GTK 4 program without accessibility is reported from its window; on
sway it is named through its desktop file, and a program whose app_id names
nothing (weston-terminal) makes no report. On KWin, whose list gives each
window's process, weston-terminal is reported once like any other (and one
running before quillet-watch is not reported as started), and of a
GTK 3 program without accessibility a dialog makes no report and a second
main window a second one, as on X11. Where there is a window list, the
compositor's end at last ends the list with a notice, not quillet-watch.

xwayland: quillet-watch runs its X11 watch and the registry side by side
(and KWin's window list on KWin). An X11 xterm, an X11 GTK 3 program (which
is on the accessibility bus too, and in KWin's list) and a native Wayland
GTK 3 program are each reported once.

On KWin the harness must have let quillet-watch read KWin's list
(wayland-session.sh --trust).
"""
import os
import shutil
import signal
import subprocess
import sys
import time

from wayland_watch_run import PYTHON, WAYLAND as wayland, X11 as x11, TraceLines, end, fail, finish, on_bus, start, \
    start_watch

mode, watch_tool, programs = sys.argv[1:4]
qt_program = sys.argv[4] if len(sys.argv) > 4 else ""


class Trace(TraceLines):
    """The windows' starts and ends in the trace, by their module."""

    def __init__(self, path):
        super().__init__(path)
        self.modules = {}  # hmod -> path
        self.windows = {}  # hwnd -> hmod
        self.events = []  # (kind, module path)

    def line(self, line):
        words = line.split(" ")
        if words[0] == "module":
            self.modules[words[1]] = line.split(" ", 2)[2]
        elif words[0] == "window":
            self.windows[words[1]] = words[3]
        elif words[0] in ("create", "destroy"):
            module = self.modules.get(self.windows.get(words[1], ""), "?")
            self.events.append((words[0], module))

    def count(self, kind, name):
        self.read()
        return sum(1 for k, m in self.events if k == kind and name.lower() in m.lower())

    def wait(self, kind, name, above, seconds=15):
        """Waits until more than ABOVE such reports are in the trace."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.count(kind, name) > above:
                return True
            time.sleep(0.05)
        return False


gtk3 = [PYTHON, os.path.join(programs, "gtk3_app.py")]
gtk4 = [PYTHON, os.path.join(programs, "gtk4_app.py")]

# The window list names the test programs through desktop files: GTK 4's
# app_id is its desktop file's id, GTK 3's is the script's name, which is its
# desktop file's Exec program.
applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
os.makedirs(applications, exist_ok=True)
for desktop_id, script in (("quillet-gtk4-test", "gtk4_app.py"), ("quillet-gtk3", "gtk3_app.py")):
    with open(os.path.join(applications, desktop_id + ".desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n" % (desktop_id, os.path.join(programs, script)))
compositor = os.environ.get("QUILLET_WAYLAND")
# What the trace's first line calls the compositor's window list, if any.
window_list = {"sway": "wlroots window list", "kwin": "KWin window list"}.get(compositor)
no_a11y = {"NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}

# (label, command, environment, name in its module path[, windows reported])
if mode == "native":
    # Programs running before quillet-watch starts: (label, process, name).
    earlier = [("GTK 3", start(gtk3, wayland), "gtk3_app.py")]
    if not on_bus(earlier[0][1].pid):
        fail("the program started first never joined the accessibility bus")
    if compositor == "kwin":
        # Known to KWin's list alone.
        earlier.append(("weston-terminal", start(["weston-terminal"], wayland), "weston-terminal"))
        time.sleep(1.5)
    cases = [("GTK 3", gtk3, wayland, "gtk3_app.py"), ("GTK 4", gtk4, wayland, "gtk4_app.py")]
    if qt_program:
        cases.append(("Qt 6", [qt_program], wayland, os.path.basename(qt_program)))
    else:
        print("note: the Qt 6 case is left out: no Qt test program was built")
    if window_list:
        cases.append(("GTK 4 without accessibility", gtk4, dict(wayland, **no_a11y), "gtk4_app.py"))
    if compositor == "kwin":
        cases.append(("weston-terminal (no accessibility)", ["weston-terminal"], wayland, "weston-terminal"))
        gtk3_no_a11y = dict(wayland, **no_a11y)
        cases.append(("GTK 3 without accessibility, with a dialog", gtk3 + ["--dialog"], gtk3_no_a11y, "gtk3_app.py"))
        cases.append(("GTK 3 without accessibility, two windows", gtk3 + ["--second"], gtk3_no_a11y, "gtk3_app.py", 2))
    watch_args = [watch_tool, "--no-buttons"]
else:
    earlier = []
    cases = [
        ("X11 xterm", ["xterm"], x11, "xterm"),
        ("X11 GTK 3", gtk3, x11, "gtk3_app.py"),
        ("Wayland GTK 3", gtk3, wayland, "gtk3_app.py"),
    ]
    watch_args = [watch_tool, "--no-buttons", "--registry"]

if compositor == "kwin" and mode == "native":
    # A copy elsewhere is a program no desktop file names: KWin keeps its list
    # from it, and it says so and goes on with the registry.
    untrusted = os.path.join(os.environ["QUILLET_WAYLAND_DIR"], "quillet-watch-untrusted")
    shutil.copy(watch_tool, untrusted)
    try:
        run = subprocess.run([untrusted, "--no-buttons"], capture_output=True, text=True, timeout=3)
        said, first = run.stderr, run.stdout.split("\n")[0]
    except subprocess.TimeoutExpired as stopped:
        said = (stopped.stderr or b"").decode()
        first = (stopped.stdout or b"").decode().split("\n")[0]
    print("untrusted quillet-watch: %s" % first, flush=True)
    if "KWin window list" in first or "accessibility registry" not in first:
        fail("a quillet-watch KWin does not trust names the wrong sources: %r" % first)
    if "KWin does not let this program read its window list" not in said:
        fail("a quillet-watch KWin does not trust did not say why it has no window list: %r" % said)

watch, trace_path, trace = start_watch(watch_args, "watch-%s.trace" % mode, Trace)
want_sources = "accessibility registry" if mode == "native" else "X11 display"
if not trace.first or want_sources not in trace.first or "accessibility registry" not in trace.first:
    fail("the trace's first line does not name its sources: %r" % trace.first)
lists_named = [name for name in ("wlroots window list", "KWin window list") if trace.first and name in trace.first]
if trace.first and lists_named != ([window_list] if window_list else []):
    fail("the trace's first line is wrong about the window list: %r" % trace.first)
time.sleep(1)

for label, command, env, name, *reported in cases:
    windows = reported[0] if reported else 1
    before_create, before_destroy = trace.count("create", name), trace.count("destroy", name)
    process = start(command, env)
    if not trace.wait("create", name, before_create):
        fail("%s: no start was reported" % label)
    time.sleep(1.5)  # a second report, were there one, comes well within this
    end(process)
    trace.wait("destroy", name, before_destroy, 10)
    time.sleep(1.0)
    creates = trace.count("create", name) - before_create
    destroys = trace.count("destroy", name) - before_destroy
    print("%s: %d start, %d end" % (label, creates, destroys), flush=True)
    if (creates, destroys) != (windows, windows):
        fail("%s: %d starts and %d ends reported, not %d each" % (label, creates, destroys, windows))

if compositor == "sway" and mode == "native":
    # Its app_id, org.freedesktop.weston.wayland-terminal, has no desktop file.
    before = len(trace.events)
    terminal = start(["weston-terminal"], wayland)
    time.sleep(3)
    end(terminal)
    time.sleep(1)
    trace.read()
    print("weston-terminal: %d reports" % (len(trace.events) - before), flush=True)
    if len(trace.events) != before:
        fail("weston-terminal, which cannot be named, was reported: %r" % trace.events[before:])

for label, process, name in earlier:
    # Every start of this program so far was a case's own, counted above.
    case_starts = sum((case[4:] or [1])[0] for case in cases if case[3] == name)
    starts_before = trace.count("create", name) - case_starts
    ends_before = trace.count("destroy", name)
    end(process)
    trace.wait("destroy", name, ends_before, 10)
    time.sleep(1.0)
    ends = trace.count("destroy", name) - ends_before
    print("%s running before quillet-watch: %d start, %d end" % (label, starts_before, ends), flush=True)
    if starts_before != 0:
        fail("%s, running before quillet-watch, was reported as started" % label)
    if ends != 1:
        fail("the end of %s, running before quillet-watch, was not reported once" % label)

if window_list and mode == "native":
    # The compositor going away ends the window list, not quillet-watch: it
    # says so and goes on with the registry.
    with open(os.path.join(os.environ["QUILLET_WAYLAND_DIR"], "pids")) as f:
        compositor_pids = [int(line.split()[1]) for line in f if line.split()[0] == compositor]
    for pid in compositor_pids:
        os.kill(pid, signal.SIGKILL)
    time.sleep(1.5)
    with open(trace_path + ".err") as err:
        said = err.read()
    if watch.poll() is not None:
        fail("quillet-watch ended (status %s) when the compositor went away" % watch.returncode)
    elif "window list went away" not in said:
        fail("quillet-watch did not say that the window list went away: %r" % said)

finish(watch, trace_path)
