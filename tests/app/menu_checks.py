"""The checks the tests of Quillet's icon menu share, in the tray and in the
icon window alike: "ok: ..." and "FAIL: ..." lines, the commands the menu
must hold, and Close ending Quillet."""
import subprocess

failures = []


def ok(text):
    print("ok: " + text, flush=True)


def fail(text):
    print("FAIL: " + text, flush=True)
    failures.append(text)


def check_entries(labels, menu, why_no_move):
    """The menu (called MENU in the lines) holds Quillet's commands and no Move."""
    wanted = ["Hide Icon", "Configure Sounds...", "About Quillet...", "Help...", "Close"]
    missing = [w for w in wanted if w not in labels]
    if missing:
        fail("%s lacks %s; it holds %s" % (menu, missing, labels))
    else:
        ok("%s holds %s" % (menu, labels))
    if "Move" in labels:
        fail("%s offers Move, %s" % (menu, why_no_move))
    else:
        ok("%s leaves out Move" % menu)


def check_closed(program):
    """Close, just chosen, ends PROGRAM with status 0."""
    try:
        status = program.wait(timeout=15)
    except subprocess.TimeoutExpired:
        status = None
    if status == 0:
        ok("Close ends Quillet")
    else:
        fail("Close did not end Quillet (status %s)" % status)
