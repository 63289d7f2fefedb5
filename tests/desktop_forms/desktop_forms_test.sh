#!/usr/bin/env bash
# The Qt forms of quillet on a real headless X desktop, driven with real input
# from xdotool: the desktop icon and its system menu, the modal About box, the
# modeless Configure Sounds dialog (one window however often it is chosen, its
# frame hints, its controls' names on the accessibility bus), Move, Hide Icon,
# Switch To and Close. Screenshots of each go to ARTIFACTS.
#   desktop_forms_test.sh QUILLET_BINARY ARTIFACTS [--wm]
# Prints "SKIP: ..." and exits 0 when the desktop cannot be brought up.
set -u
quillet=$1
artifacts=$2
wm_flag=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-forms $wm_flag -- "$@"
for tool in xdotool xwininfo xprop; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

export QUILLET_HOME=$state/home
mkdir -p "$QUILLET_HOME" "$artifacts"
suffix=plain
[[ -n "${QUILLET_DESKTOP_WM:-}" ]] && suffix=wm

# Polls COMMAND until its output equals WANT (ten seconds at most) and prints
# the last output: a slow machine waits longer, a fast one not at all.
poll() {  # poll WANT COMMAND...
  local want=$1 got=""
  shift
  for _ in $(seq 100); do
    got=$("$@" 2>/dev/null)
    [[ "$got" == "$want" ]] && break
    sleep 0.1
  done
  printf '%s' "$got"
}

# The viewable windows of quillet, one per line: ID WIDTH HEIGHT OVERRIDE NAME.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^quillet$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /^xwininfo: Window id:/ { n = $0; sub(/^[^"]*"/, "", n); sub(/"[^"]*$/, "", n) }
      /Width:/ { w = $2 } /Height:/ { h = $2 } /Override Redirect State:/ { o = $4 }
      END { print id, w, h, o, n }'
  done
}
icon_id() { windows | awk '$2 == 72 && $3 == 56 && $4 == "no" {print $1; exit}'; }
menu_count() { windows | awk '$4 == "yes"' | wc -l; }
about_id() { windows | awk '$2 == 376 && $4 == "no" {print $1; exit}'; }
dialog_count() { windows | awk '$4 == "no" && /Configure Sounds$/' | wc -l; }
dialog_id() { windows | awk '$4 == "no" && /Configure Sounds$/ {print $1; exit}'; }
icon_shown() { [[ -n "$(icon_id)" ]] && echo shown || echo hidden; }
about_shown() { [[ -n "$(about_id)" ]] && echo shown || echo gone; }

# The window's rectangle on the screen with the window manager's frame:
# W H X Y.
outer_rect() {
  local id=$1 x y w h left=0 right=0 top=0 bottom=0 ext
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                     /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  ext=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [[ -n "$ext" ]] && IFS=, read -r left right top bottom <<<"$ext"
  echo "$((w + left + right)) $((h + top + bottom)) $((x - left)) $((y - top))"
}

shot() {  # shot NAME ID: the window (with its frame) as NAME-SUFFIX.png
  local w h x y
  read -r w h x y <<<"$(outer_rect "$2")"
  command -v import >/dev/null || { echo "note: no ImageMagick, no screenshot $1"; return; }
  /usr/bin/import -window root -crop "${w}x${h}+${x}+${y}" +repage "$artifacts/$1-$suffix.png" 2>/dev/null ||
    echo "note: screenshot $1 failed"
}

# Opens the icon's menu with a click and chooses item N (1 = Move) by
# keyboard; the menu's own mnemonics repeat a letter (Configure, Close).
choose() {  # choose N
  local id
  id=$(icon_id)
  [[ -n "$id" ]] || { fail "no icon to open the menu on"; return 1; }
  xdotool mousemove --window "$id" 36 20 click 1
  [[ "$(poll 1 menu_count)" == 1 ]] || { fail "the menu did not open"; return 1; }
  # The menu takes the keyboard just after it maps, and that cannot be seen
  # from outside: keys sent at once can go to the window that had the focus.
  sleep 0.3
  local keys=()
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key --delay 40 "${keys[@]}" Return
  poll 0 menu_count >/dev/null
}

a11y() { /usr/bin/python3 "$here/a11y_controls.py" "$pid"; }
# The accessible object ROLE|NAME that is showing: its X,Y,W,H on the screen.
a11y_box() { a11y | awk -F'|' -v r="$1" -v n="$2" '$1 == r && $2 == n && $3 == 1 {print $4; exit}'; }
click_box() {  # click the middle of X,Y,W,H
  local x y w h
  IFS=, read -r x y w h <<<"$1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

"$quillet" >"$state/quillet.log" 2>&1 &
pid=$!

# Scenario table: each row a step of one session with the program.
#   STEP              what is done and what must hold
steps=(
  icon              # the icon is shown on the desktop
  menu              # a click on it opens the system menu
  about             # About Quillet... shows the About box, modal, without a title bar
  about_drag        # a left-button drag on its title strip moves it, the right button does not
  about_again       # the About box a second time; Escape (its Cancel key) closes it
  configure         # Configure Sounds... shows the dialog with its frame hints and names
  configure_again   # choosing it again leaves one dialog
  button_page       # a click on the Button Sounds tab shows that page
  window_close      # the window manager's close does not close it (it has no window menu)
  cancel            # Cancel closes it
  move              # Move moves the icon
  switch_to         # Switch To... is harmless
  hide              # Hide Icon hides it; a second start shows it again
  runtime_error     # an unreadable quillet.ini at a program start: one message box, the program goes on
  close             # Close ends the program and writes Hide
)

step_icon() {
  check "the icon is shown" shown "$(poll shown icon_shown)"
  local id
  id=$(icon_id)
  [[ -n "$id" ]] && shot icon "$id"
  check "the icon has no frame decorations" "0x2, 0x1, 0x0, 0x0, 0x0" \
    "$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p')"
}

step_menu() {
  local id
  id=$(icon_id)
  xdotool mousemove --window "$id" 36 20 click 1
  check "a click on the icon opens its menu" 1 "$(poll 1 menu_count)"
  local menu
  menu=$(windows | awk '$4 == "yes" {print $1; exit}')
  if [[ -n "$menu" ]]; then
    # Room for nine entries, two of them separators.
    local h
    h=$(xwininfo -id "$menu" | awk '/Height:/ {print $2}')
    ((h > 7 * 14)) && ok "the menu is tall enough for its entries" || fail "the menu is $h pixels high"
    # The shot takes in the icon below the menu.
    local mw mh mx my iw ih ix iy
    read -r mw mh mx my <<<"$(outer_rect "$menu")"
    read -r iw ih ix iy <<<"$(outer_rect "$id")"
    local x=$((mx < ix ? mx : ix)) y=$((my < iy ? my : iy))
    local r=$((mx + mw > ix + iw ? mx + mw : ix + iw)) b=$((my + mh > iy + ih ? my + mh : iy + ih))
    command -v import >/dev/null &&
      /usr/bin/import -window root -crop "$((r - x))x$((b - y))+$x+$y" +repage "$artifacts/icon-menu-$suffix.png"
  fi
  xdotool key Escape
  check "Escape closes the menu" 0 "$(poll 0 menu_count)"
}

step_about() {
  choose 4 || return
  check "About Quillet... shows the About box" shown "$(poll shown about_shown)"
  local id
  id=$(about_id)
  [[ -n "$id" ]] || return
  check "the About box has no title bar" "0x2, 0x1, 0x0, 0x0, 0x0" "$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p')"
  check "the About box is modal" 1 "$(xprop -id "$id" _NET_WM_STATE | grep -c _NET_WM_STATE_MODAL)"
  check "the About box is 376 pixels wide" 376 "$(xwininfo -id "$id" | awk '/Width:/ {print $2}')"
  shot about "$id"
  # While it is up, the icon's menu cannot be used.
  xdotool mousemove --window "$(icon_id)" 36 20 click 1
  sleep 0.5  # a menu that must not open cannot be waited for
  check "the icon's menu stays shut while the About box is up" 0 "$(menu_count)"
  # OK: 57 x 25 at the icon's margin (11) from the client's right edge, level
  # with the icon (top 32), inside the one-pixel border.
  xdotool mousemove --window "$id" $((376 - 1 - 11 - 28)) $((1 + 32 + 12)) click 1
  check "OK closes the About box" gone "$(poll gone about_shown)"
}

about_pos() { xwininfo -id "$(about_id)" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'; }
step_about_drag() {
  choose 4 || return
  [[ "$(poll shown about_shown)" == shown ]] || { fail "the About box did not open"; return; }
  local id before after
  id=$(about_id)
  before=$(about_pos)
  # The right button on the strip: no move.
  xdotool mousemove --window "$id" 100 12 mousedown 3 mousemove_relative -- 30 20 mouseup 3
  sleep 0.5  # a move that must not happen cannot be waited for
  check "the right button on the title strip does not move the box" "$before" "$(about_pos)"
  # The left button: the window manager's move, or the box's own without one.
  xdotool mousemove --window "$id" 100 12 mousedown 1
  sleep 0.2
  for _ in 1 2 3 4 5; do xdotool mousemove_relative -- 10 8; sleep 0.05; done
  xdotool mouseup 1
  read -r bx by <<<"$before"
  check "a left-button drag on the title strip moves the box by the drag" "$((bx + 50)) $((by + 40))" \
    "$(poll "$((bx + 50)) $((by + 40))" about_pos)"
  xdotool key Escape
  check "Escape closes the moved box" gone "$(poll gone about_shown)"
}

step_about_again() {
  choose 4 || return
  check "the About box opens again" shown "$(poll shown about_shown)"
  xdotool key Escape
  check "Escape closes the About box" gone "$(poll gone about_shown)"
}

step_configure() {
  choose 3 || return
  check "Configure Sounds... shows one dialog" 1 "$(poll 1 dialog_count)"
  local id
  id=$(dialog_id)
  [[ -n "$id" ]] || return
  check "its title is the caption alone" '"Configure Sounds"' "$(xprop -id "$id" _NET_WM_NAME | sed -n 's/.*= //p')"
  # Motif hints: functions and decorations given; move only; border and
  # title, no window menu, no minimize or maximize button.
  check "its frame hints: title bar, no window menu, minimize or maximize" "0x3, 0x4, 0xa, 0x0, 0x0" \
    "$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p')"
  local sizes
  sizes=$(xprop -id "$id" WM_NORMAL_HINTS | awk '/minimum size/ {min = $5 "x" $7} /maximum size/ {max = $5 "x" $7} END {print (min == max && min != "") ? "fixed" : min "/" max}')
  check "it cannot be resized" fixed "$sizes"
  if [[ -n "${QUILLET_DESKTOP_WM:-}" ]]; then
    check "with its frame it is 361 x 208 pixels" "361 208" "$(poll "361 208" bash -c "$(declare -f outer_rect); outer_rect $id | cut -d' ' -f1,2")"
  fi
  local names
  names=$(poll_names)
  for want in "push button|Add" "push button|Delete" "push button|Starting Sound" "push button|Ending Sound" \
              "push button|Cancel" "push button|Preview Starting Sound" "push button|Preview Ending Sound" \
              "text|Starting Sound" "text|Ending Sound" "label|Program Name:" "page tab|Program Sounds" \
              "page tab|Button Sounds"; do
    grep -qxF "$want" <<<"$names" && ok "shown on the bus: $want" || fail "not shown on the bus: $want"
  done
  # The layout: Add at 3720, 120 and Cancel at 3720, 2040 on the tab control
  # at 120, 120 (twips), 89 x 25 pixels.
  local cx cy
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "cx=" $4} /Absolute upper-left Y/ {print "cy=" $4}')"
  check "Add is at 256, 16, 89 x 25 in the client area" "$((cx + 256)),$((cy + 16)),89,25" "$(a11y_box "push button" Add)"
  check "Cancel is at 256, 144, 89 x 25 in the client area" "$((cx + 256)),$((cy + 144)),89,25" "$(a11y_box "push button" Cancel)"
  shot configure-program "$id"
}

# The showing objects' ROLE|NAME, once the dialog's controls are on the bus.
poll_names() {
  local names=""
  for _ in $(seq 50); do
    names=$(a11y | awk -F'|' '$3 == 1 {print $1 "|" $2}')
    grep -qxF "push button|Cancel" <<<"$names" && break
    sleep 0.2
  done
  printf '%s\n' "$names"
}

step_configure_again() {
  choose 3 || return
  sleep 0.5  # a second window that must not come cannot be waited for
  check "choosing Configure Sounds... again leaves one dialog" 1 "$(dialog_count)"
}

step_button_page() {
  local box
  box=$(a11y_box "page tab" "Button Sounds")
  [[ -n "$box" ]] || { fail "no Button Sounds tab on the bus"; return; }
  click_box "$box"
  check "the Button Sounds page shows after a click on its tab" "push button|Button Sound" \
    "$(poll "push button|Button Sound" bash -c "$(declare -f a11y); pid=$pid; here=$here; a11y | awk -F'|' '\$3 == 1 && \$2 == \"Button Sound\" && \$1 == \"push button\" {print \$1 \"|\" \$2; exit}'")"
  check "the program page is hidden then" "" "$(a11y | awk -F'|' '$3 == 1 && $2 == "Starting Sound" && $1 == "push button"')"
  local id
  id=$(dialog_id)
  [[ -n "$id" ]] && shot configure-button "$id"
}

step_window_close() {
  [[ -n "${QUILLET_DESKTOP_WM:-}" ]] || { ok "no window manager: no frame to close from"; return; }
  local id
  id=$(dialog_id)
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key alt+F4
  sleep 0.5  # a close that must not happen cannot be waited for
  check "Alt+F4 from the window manager leaves the dialog open" 1 "$(dialog_count)"
}

step_cancel() {
  local box
  box=$(a11y_box "push button" Cancel)
  [[ -n "$box" ]] || { fail "no Cancel button showing"; return; }
  click_box "$box"
  check "Cancel closes the dialog" 0 "$(poll 0 dialog_count)"
}

icon_x() { xwininfo -id "$(icon_id)" 2>/dev/null | awk '/Absolute upper-left X/ {print $4}'; }
step_move() {
  local before
  before=$(icon_x)
  choose 1 || return
  # The icon's own keyboard move, 8 pixels a key, with a window manager too
  # (its own move would follow the pointer, not the keys the help names).
  xdotool key --delay 40 Right Right Right Return
  local after
  for _ in $(seq 50); do after=$(icon_x); [[ "$after" != "$before" ]] && break; sleep 0.1; done
  [[ -n "$after" && "$after" -gt "$before" ]] && ok "Move moved the icon ($before -> $after)" ||
    fail "Move did not move the icon ($before -> $after)"
  xdotool key Escape  # ends a move that is still going on
}

step_switch_to() {
  choose 7 || return
  sleep 0.5
  check "Switch To... leaves the program running" 0 "$(kill -0 $pid 2>/dev/null; echo $?)"
  check "Switch To... leaves the icon shown" shown "$(icon_shown)"
  check "Switch To... opens no window of the program" 0 "$(windows | awk '$4 == "no" && !($2 == 72 && $3 == 56)' | wc -l)"
}

step_hide() {
  choose 2 || return
  check "Hide Icon hides the icon" hidden "$(poll hidden icon_shown)"
  check "the program keeps running" 0 "$(kill -0 $pid 2>/dev/null; echo $?)"
  "$quillet" >"$state/second.log" 2>&1
  check "a second start shows the icon again" shown "$(poll shown icon_shown)"
}

other_windows() { windows | awk '$4 == "no" && !($2 == 72 && $3 == 56) {print $1}'; }
step_runtime_error() {
  command -v xterm >/dev/null || { ok "no xterm to start: skipped"; return; }
  mkdir -p "$QUILLET_HOME/quillet.ini"  # a folder: reading it fails
  xterm -geometry 20x4+600+600 -e sleep 60 &
  local term=$!
  check "a program start with an unreadable quillet.ini shows one message box" 1 \
    "$(poll 1 bash -c "$(declare -f windows other_windows); other_windows | wc -l")"
  local names
  names=$(a11y | awk -F'|' '$3 == 1 {print $1 "|" $2}')
  grep -q '^alert|' <<<"$names" && ok "the message box is an alert on the bus" || fail "no alert on the bus"
  local box
  box=$(other_windows | head -1)
  [[ -n "$box" ]] && shot runtime-error "$box"
  [[ -n "$box" ]] && { xdotool windowactivate "$box" 2>/dev/null || xdotool windowfocus "$box"; }
  xdotool key Return
  check "Return closes the message box" 0 "$(poll 0 bash -c "$(declare -f windows other_windows); other_windows | wc -l")"
  check "the program goes on" 0 "$(kill -0 $pid 2>/dev/null; echo $?)"
  kill $term 2>/dev/null
  wait $term 2>/dev/null
  rmdir "$QUILLET_HOME/quillet.ini"
}

step_close() {
  choose 6 || return
  local gone=1
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || { gone=0; break; }; sleep 0.1; done
  check "Close ends the program" 0 $gone
  ((gone == 0)) || { echo "windows left:"; windows; }
  ((gone == 0)) || kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  check "Close writes Hide=0" $'[Quillet]\nHide=0' "$(cat "$QUILLET_HOME/win.ini" 2>/dev/null)"
}

for step in "${steps[@]}"; do
  echo "--- $step"
  "step_$step"
done

kill -0 $pid 2>/dev/null && { kill -TERM $pid; wait $pid 2>/dev/null; }
if ((failures > 0)) || grep -qiE 'fatal|abort|segmentation' "$state/quillet.log"; then
  echo "--- quillet's output"
  cat "$state/quillet.log"
fi
echo "$failures failed"
exit $((failures > 0))
