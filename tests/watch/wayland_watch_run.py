"""The steps the Wayland watch tests share: their programs started and
ended, quillet-watch started into a trace and read as it grows, failures
gathered, and the run ended with the trace shown when anything failed."""
import os
import signal
import subprocess
import sys
import time

PYTHON = "/usr/bin/python3"
WAYLAND = {"GDK_BACKEND": "wayland", "QT_QPA_PLATFORM": "wayland"}
X11 = {"GDK_BACKEND": "x11", "QT_QPA_PLATFORM": "xcb"}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


class TraceLines:
    """The lines of the trace quillet-watch writes, read as it grows: each
    whole line goes to line(), which a test's trace reads as it needs."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = ""
        self.first = None

    def read(self):
        with open(self.path) as f:
            f.seek(self.offset)
            text = f.read()
            self.offset = f.tell()
        lines = (self.pending + text).split("\n")
        self.pending = lines.pop()
        for line in lines:
            if self.first is None:
                self.first = line
            self.line(line)

    def line(self, line):
        pass


def on_bus(pid, seconds=15):
    """Waits until process PID has joined the accessibility bus."""
    script = (
        "import gi,sys\ngi.require_version('Atspi','2.0')\nfrom gi.repository import Atspi\n"
        "d=Atspi.get_desktop(0)\n"
        "sys.exit(0 if any(d.get_child_at_index(i) and d.get_child_at_index(i).get_process_id()==%d "
        "for i in range(d.get_child_count())) else 1)\n" % pid
    )
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if subprocess.run([PYTHON, "-c", script], stderr=subprocess.DEVNULL).returncode == 0:
            return True
        time.sleep(0.2)
    return False


def start(command, env_changes):
    env = dict(os.environ)
    env.update(env_changes)
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_watch(args, name, trace_class, env=None):
    """Starts quillet-watch (ARGS) writing the trace NAME in the session's
    folder, and waits up to 10 seconds for its first line, which it prints.
    Returns the process, the trace's path and the trace."""
    trace_path = os.path.join(os.environ["QUILLET_WAYLAND_DIR"], name)
    with open(trace_path, "w") as out, open(trace_path + ".err", "w") as err:
        watch = subprocess.Popen(args, stdout=out, stderr=err, env=env)
    trace = trace_class(trace_path)
    deadline = time.monotonic() + 10
    while trace.first is None and time.monotonic() < deadline:
        trace.read()
        time.sleep(0.05)
    print("quillet-watch: %s" % trace.first, flush=True)
    return watch, trace_path, trace


def finish(watch, trace_path, said_at_most=None):
    """Ends quillet-watch, shows what it said (the last SAID_AT_MOST
    characters) and, when anything failed, the trace; exits 1 then."""
    watch.send_signal(signal.SIGTERM)
    watch.wait(10)
    with open(trace_path + ".err") as err:
        errors = err.read().strip()
    if errors:
        print("quillet-watch said: " + (errors[-said_at_most:] if said_at_most else errors))
    if failures:
        print("---- trace")
        print(open(trace_path).read())
        sys.exit(1)
    print("PASS")
