#!/usr/bin/python3
# Lists the accessible objects of one running program, one per line:
#   ROLE|NAME|SHOWING|X,Y,W,H        (screen coordinates)
# for the program whose process id is given. Exits 77 when the accessibility
# bus cannot be reached and 3 when the program is not on it.
#   a11y_controls.py PID
import sys

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except Exception as error:  # the bindings are a test package
    print("no Atspi bindings:", error, file=sys.stderr)
    sys.exit(77)


def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        box = node.get_extents(Atspi.CoordType.SCREEN)
        out.append(f"{role}|{name}|{int(showing)}|{box.x},{box.y},{box.width},{box.height}")
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), out, depth + 1)
    except Exception:
        # An object that goes away while it is read is left out.
        return


def main():
    pid = int(sys.argv[1])
    try:
        desktop = Atspi.get_desktop(0)
    except Exception as error:
        print("no accessibility bus:", error, file=sys.stderr)
        return 77
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        out = []
        walk(app, out)
        print("\n".join(out))
        return 0
    return 3


sys.exit(main())
