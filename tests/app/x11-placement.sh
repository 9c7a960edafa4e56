#!/usr/bin/env bash
# Drives the real console under a real window manager on its own X server, as an operator
# would, and fails when the console does not come back where it was:
#
#   tests/app/x11-placement.sh PROGRAM WM DPI
#
# WM: the window manager to run (openbox, xfwm4, icewm, fluxbox, metacity), or "none". DPI: the
# font DPI (96, 144), set by QT_FONT_DPI; at 144 the program's pixels are 1.5 of the screen's.
# With trayer as the notification area, it checks that:
#   - the console restarts with its client area on the screen pixels it had, after File > Shut
#     Down, with the saved state 2 (maximised), and after a shutdown from the tray while
#     minimised, which saves state 1 and starts the console in the tray;
#   - the tray menu's "Server Console" brings the console back in its normal state at its first
#     try, after a start in the tray and after the operator minimised it to the tray, and a trip
#     to the tray and back moves nothing;
#   - the About window offers neither minimising nor maximising where the window manager says
#     what it offers (_NET_WM_ALLOWED_ACTIONS) and honours the program's word.
# It needs Xvfb, trayer, xdotool, xwininfo and xprop (x11-utils) and dbus-run-session; a tool or
# window manager that is not installed makes it exit with 77, which CTest reports as skipped.
# Each X server takes a free display of its own, so runs side by side never meet. KEEP=folder
# keeps the run's logs, settings and a screenshot at each failure there.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM WM DPI" >&2
    exit 2
fi
program=$(realpath "$1")
wm=$2
dpi=$3
title="Parlavo - Server Console"
skipped=77

for tool in Xvfb trayer xdotool xwininfo xprop dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skipped; }
done
if [ "$wm" != none ] && ! command -v "$wm" >/dev/null; then
    echo "SKIP: the window manager $wm is not installed"
    exit $skipped
fi
# Some window managers (xfwm4, metacity) keep their settings behind a session bus: each run has
# a bus of its own.
if [ -z "${QUILL_X11_BUS:-}" ]; then
    QUILL_X11_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    [ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp -r "$work/." "$KEEP/"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to a minute for the command to succeed; a busy machine only makes it slower.
wait_for() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

screenshot() {
    [ -n "${KEEP:-}" ] && command -v xwd >/dev/null && xwd -root -silent >"$work/failure-$SECONDS.xwd"
}

# Failures are counted in a file, so that those found in a command substitution count too.
fail() {
    echo "FAIL: $wm at $dpi DPI: $*" | tee -a "$work/failures" >&2
    screenshot
}

# Desktop programs reach for an accessibility bus that no one answers here.
export NO_AT_BRIDGE=1
# The X server picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
root_has() { xprop -root "$1" 2>/dev/null | grep -qv "not found"; }
if [ "$wm" != none ]; then
    "$wm" >"$work/wm.log" 2>&1 &
    pids+=($!)
    # A window manager says it runs by naming its check window on the root.
    wait_for root_has _NET_SUPPORTING_WM_CHECK || { echo "FAIL: $wm did not start"; exit 1; }
fi
trayer --edge bottom --align right --widthtype pixel --width 100 --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for xdotool search --classname trayer >/dev/null 2>&1 || { echo "FAIL: trayer did not start"; exit 1; }

export QUILLMERE_REGISTRY=$work/registry.ini
export QUILLMERE_CLIENT_PORT=0
export QUILLMERE_AGENT_PORT=0
export QT_FONT_DPI=$dpi
export QT_QPA_PLATFORM=xcb
"$program" --init-data-root "$work/root" >/dev/null || { echo "FAIL: no data root"; exit 1; }
printf '[Software\\Morvantel Inc\\Quillmere]\nServerRoot=%s\n' "$work/root" >"$QUILLMERE_REGISTRY"

console_pid=
start() {
    "$program" >>"$work/console.log" 2>&1 &
    console_pid=$!
}

console_id() { xdotool search --name "^$title\$" 2>/dev/null | head -1; }
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
net_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | sed -n 's/.* = //p'; }
viewable() { [ "$(map_state "$1")" = IsViewable ]; }
hidden() { ! viewable "$1"; }

# The client area's left, top, width and height on the screen.
client_area() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    echo "$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") $(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")" \
        "$(sed -n 's/.*Width: *//p' <<<"$info") $(sed -n 's/.*Height: *//p' <<<"$info")"
}

# Waits until the client area has stayed where it is for a second, the program's own last
# adjustment included, and prints it.
settled_area() {
    local id=$1 last="" same=0 now deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)); do
        now=$(client_area "$id")
        if [ -n "$now" ] && [ "$now" = "$last" ]; then
            same=$((same + 1))
            ((same >= 10)) && { echo "$now"; return 0; }
        else
            same=0
            last=$now
        fi
        sleep 0.1
    done
    echo "$last"
}

# Waits for the console's window to be on the screen in its normal state, and prints its id.
shown_console() {
    local id
    for _ in $(seq 600); do
        id=$(console_id)
        if [ -n "$id" ] && viewable "$id" && [ "$(wm_state "$id")" != Iconic ] &&
            ! grep -q "HIDDEN\|MAXIMIZED" <<<"$(net_state "$id")"; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The console's windows that the window manager does not manage (menus, balloons) and are shown.
unmanaged() {
    xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | while read -r w; do
        xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: yes" && echo "$w"
    done | sort
}

# The tray icon's window: the console's one small window.
tray_icon() {
    xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | while read -r w; do
        local WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
        ((WIDTH > 0 && WIDTH <= 64 && HEIGHT <= 64)) && echo "$w"
    done | head -1
}

has_tray_icon() { [ -n "$(tray_icon)" ]; }
new_unmanaged() { [ -n "$(comm -13 <(echo "$1") <(unmanaged))" ]; }
# The console's windows that the window manager manages and are shown: the splash, the console.
managed() { comm -23 <(xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | sort) <(unmanaged); }

# Opens the tray menu with a right-click on the icon and picks an entry with the keys: "first"
# ("Server Console"), "about" or "last" ("Shutdown Server").
tray_menu() {
    local entry=$1 icon before X Y WIDTH HEIGHT
    wait_for has_tray_icon || { fail "no tray icon"; return 1; }
    icon=$(tray_icon)
    before=$(unmanaged)
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    wait_for new_unmanaged "$before" || { fail "no tray menu"; return 1; }
    case $entry in
    first) xdotool key Down ;;
    about) xdotool key Down Down Down ;;
    last) xdotool key Up ;;
    esac
    xdotool key Return
}

saved() { sed -n 's/^ServerConsole=//p' "$QUILLMERE_REGISTRY"; }
saved_state() { saved | awk -F, '{print $5}'; }

set_saved_state() {
    local line
    line=$(saved)
    sed -i "s/^ServerConsole=.*/ServerConsole=${line%,*},$1/" "$QUILLMERE_REGISTRY"
}

console_gone() { ! kill -0 "$console_pid" 2>/dev/null; }

wait_gone() {
    wait_for console_gone || { fail "the console did not end"; kill "$console_pid"; }
    wait "$console_pid" 2>/dev/null
}

# Opens the File menu with Alt+F and picks its first entry, "Shut Down", once the menu shows.
shut_down_from_menu() {
    local before
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
    before=$(unmanaged)
    xdotool key --window "$1" alt+f
    wait_for new_unmanaged "$before" || fail "Alt+F showed no File menu"
    xdotool key Return
    wait_gone
}

# A start in the tray is over once the tray icon is there and the splash has gone.
in_the_tray() { has_tray_icon && [ -z "$(managed)" ]; }
wait_for_start_in_tray() {
    wait_for in_the_tray || fail "$1: the console is on the screen, not in the tray"
}

# Checks that the console came back on the pixels it had.
expect_area() {
    local what=$1 id=$2 area
    area=$(settled_area "$id")
    if [ "$area" != "$placed" ]; then
        fail "$what: client area at ($(cut -d' ' -f1,2 <<<"$area" | tr ' ' ,)) $(cut -d' ' -f3,4 <<<"$area" | tr ' ' x)," \
            "where it was at ($(cut -d' ' -f1,2 <<<"$placed" | tr ' ' ,)) $(cut -d' ' -f3,4 <<<"$placed" | tr ' ' x)"
    fi
    echo "$what: $area, saved $(saved)"
}

expect_saved_state() {
    local what=$1 state=$2
    [ "$(saved_state)" = "$state" ] || fail "$what: saved state $(saved_state) where $state was due (saved $(saved))"
}

# Brings the console back from the tray with "Server Console", once.
back_from_tray() {
    local what=$1 id
    tray_menu first || return 1
    if ! id=$(shown_console); then
        id=$(console_id)
        fail "$what: \"Server Console\" did not bring the console back at its first try" \
            "(${id:+map $(map_state "$id"), WM_STATE $(wm_state "$id"), _NET_WM_STATE $(net_state "$id")})"
        return 1
    fi
    echo "$id"
}

# The first run: placed by the window manager, then moved and sized by dragging as an operator
# would, with the mouse on the title bar and with Alt and the right button.
start
id=$(shown_console) || { fail "the console did not show"; exit 1; }
drag() {
    local button=$1 dx=$2 dy=$3
    xdotool mousedown "$button"
    for _ in $(seq 8); do
        xdotool mousemove_relative -- "$dx" "$dy"
        sleep 0.05
    done
    xdotool mouseup "$button"
}
if [ "$wm" != none ]; then
    read -r cx cy cw ch <<<"$(settled_area "$id")"
    xdotool mousemove $((cx + 60)) $((cy - 6))
    drag 1 5 4
    read -r cx cy cw ch <<<"$(settled_area "$id")"
    xdotool mousemove $((cx + cw - 20)) $((cy + ch - 20)) keydown alt
    drag 3 4 3
    xdotool keyup alt
fi
placed=$(settled_area "$id")
echo "placed: $placed"

# Restarts from File > Shut Down.
for run in 1 2; do
    shut_down_from_menu "$id"
    expect_saved_state "File > Shut Down $run" 0
    start
    id=$(shown_console) || { fail "restart $run: the console did not show"; exit 1; }
    expect_area "restart $run after File > Shut Down" "$id"
done

# A saved maximised state opens the console in its normal state, where it was.
shut_down_from_menu "$id"
set_saved_state 2
start
id=$(shown_console) || { fail "saved state 2: the console did not show in its normal state"; exit 1; }
expect_area "restart with the saved state 2" "$id"

if [ "$wm" != none ]; then
    # To the tray and back, twice.
    for trip in 1 2; do
        xdotool windowminimize "$id"
        wait_for hidden "$id" || fail "trip $trip: minimising left the console on the screen"
        id=$(back_from_tray "trip $trip to the tray") || exit 1
        expect_area "trip $trip to the tray and back" "$id"
    done

    # About: neither minimised nor maximised where the window manager tells what it offers.
    tray_menu about
    about_window() { xdotool search --onlyvisible --name "^About Quillmere\$" 2>/dev/null | head -1; }
    about_shown() { [ -n "$(about_window)" ]; }
    about_gone() { ! about_shown; }
    about=
    wait_for about_shown && about=$(about_window)
    if [ -z "$about" ]; then
        fail "the tray menu's \"About\" showed no window \"About Quillmere\""
    else
        actions=$(xprop -id "$about" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
        echo "About: $(sed -n 's/.* = //p' <<<"$actions")"
        if grep -q "_NET_WM_ACTION_MINIMIZE\|_NET_WM_ACTION_MAXIMIZE" <<<"$actions" && [ "$wm" != openbox ]; then
            fail "the About window can be minimised or maximised: $actions"
        fi
        xdotool windowactivate --sync "$about" 2>/dev/null || xdotool windowfocus --sync "$about" 2>/dev/null
        xdotool key Escape
        wait_for about_gone ||
            fail "Esc did not close the About window"
    fi

    # Minimised to the tray and shut down from there: state 1 is saved, the console starts in
    # the tray and comes back where it was.
    for run in 1 2; do
        xdotool windowminimize "$id"
        wait_for hidden "$id" || fail "minimising left the console on the screen"
        tray_menu last
        wait_gone
        expect_saved_state "shutdown $run from the tray while minimised" 1
        start
        wait_for_start_in_tray "start $run on the saved state 1"
        id=$(back_from_tray "start $run on the saved state 1") || exit 1
        expect_area "start $run on the saved state 1, back from the tray" "$id"
    done
else
    # Without a window manager nothing minimises the console; a saved minimised state still
    # starts it in the tray, from where it comes back.
    shut_down_from_menu "$id"
    set_saved_state 1
    start
    wait_for_start_in_tray "start on the saved state 1"
    id=$(back_from_tray "start on the saved state 1") || exit 1
    expect_area "start on the saved state 1, back from the tray" "$id"
fi
shut_down_from_menu "$id"

if [ -s "$work/failures" ]; then
    echo "$wm at $dpi DPI: $(wc -l <"$work/failures") failed"
    exit 1
fi
echo "$wm at $dpi DPI: passed"
