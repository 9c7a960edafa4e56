#!/usr/bin/env bash
# Restarts the real console under a real window manager and prints where its client area lands
# after each restart, so that a drift of the frame or of the client area between runs shows.
#
#   tests/app/x11-placement.sh PROGRAM DPI MODE [RUNS]
#
# DPI: the font DPI (96, 128, 144), set by QT_FONT_DPI. MODE: how each run ends and the next
# one begins:
#   normal  shut down from the File menu in the normal state
#   tray    minimised to the tray, shut down from the tray menu, brought back with "Server Console"
#   state1  the saved state set to 1 (minimised) before each start, brought back from the tray
#   state2  the saved state set to 2 (maximised) before each start
# It needs Xvfb, openbox, trayer (for a notification area), xdotool and xwininfo; it starts its
# own X server on a free display and ends it. Each line printed: the run, the client area's
# left, top, width and height on the screen, and the saved placement.
set -euo pipefail

program=$(realpath "$1")
dpi=$2
mode=$3
runs=${4:-4}
title="Parlavo - Server Console"

work=$(mktemp -d)
pids=()
cleanup() {
    # KEEP=folder keeps the run's logs and settings there.
    [ -n "${KEEP:-}" ] && cp -r "$work/." "$KEEP/"
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and writes its number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 100 --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

export QUILLMERE_REGISTRY=$work/registry.ini
export QUILLMERE_CLIENT_PORT=$((20000 + RANDOM % 20000))
export QUILLMERE_AGENT_PORT=$((QUILLMERE_CLIENT_PORT + 1))
export QT_FONT_DPI=$dpi
"$program" --init-data-root "$work/root" >/dev/null
printf '[Software\\Morvantel Inc\\Quillmere]\nServerRoot=%s\n' "$work/root" >"$QUILLMERE_REGISTRY"

console_pid=
start() {
    "$program" >>"$work/console.log" 2>&1 &
    console_pid=$!
}

# Waits for the console's window to be mapped (or only to exist) and prints its id.
console_window() {
    local only=(--onlyvisible)
    [ "${1:-}" = any ] && only=()
    for _ in $(seq 300); do
        local id
        id=$(xdotool search "${only[@]}" --name "^$title\$" 2>/dev/null | head -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    echo "no console window" >&2
    xwininfo -root -tree | grep -i "quillmere\|parlavo" >&2
    exit 1
}

# The tray icon's window: the console's one small window.
tray_icon() {
    for _ in $(seq 300); do
        local id
        id=$(xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | while read -r w; do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && echo "$w"
        done | head -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    echo "no tray icon" >&2
    exit 1
}

# The console's windows that the window manager does not manage (menus, balloons) and are shown.
unmanaged() {
    xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | while read -r w; do
        xwininfo -id "$w" | grep -q "Override Redirect State: yes" && echo "$w"
    done | sort || true
}

# Opens the tray menu with a right-click on the icon, waits for it, and picks an entry by keys:
# "first" ("Server Console") or "last" ("Shutdown Server").
tray_menu() {
    local icon entry=$1 before
    icon=$(tray_icon)
    before=$(unmanaged)
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    for _ in $(seq 100); do
        [ -n "$(comm -13 <(echo "$before") <(unmanaged))" ] && break
        sleep 0.1
    done
    [ -n "${TRACE:-}" ] && echo "icon $icon at $X,$Y menu $(comm -13 <(echo "$before") <(unmanaged))" >&2
    sleep 0.3
    if [ "$entry" = first ]; then xdotool key Down; else xdotool key Up; fi
    sleep 0.2
    xdotool key Return
}

client_area() {
    local id=$1
    local info
    info=$(xwininfo -id "$id")
    local x y w h
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/.*Width: *//p' <<<"$info")
    h=$(sed -n 's/.*Height: *//p' <<<"$info")
    echo "$x $y $w $h"
}

saved() {
    sed -n 's/^ServerConsole=//p' "$QUILLMERE_REGISTRY"
}

set_state() {
    local state=$1 line
    line=$(saved)
    [ -n "$line" ] && sed -i "s/^ServerConsole=.*/ServerConsole=${line%,*},$state/" "$QUILLMERE_REGISTRY"
}

wait_gone() {
    for _ in $(seq 300); do
        kill -0 "$console_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    echo "console did not end" >&2
    exit 1
}

settle() { sleep "${SETTLE:-1.5}"; }

shut_down_from_menu() {
    local id=$1
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key --window "$id" alt+f
    sleep 0.5
    xdotool key Return
    wait_gone
}

# The first run: placed by the window manager, then moved and sized by dragging as an operator
# would, with the mouse on the title bar and with Alt and the right button.
start
id=$(console_window)
settle
eval "$(xdotool getwindowgeometry --shell "$id")"
drag() {
    local button=$1 dx=$2 dy=$3
    xdotool mousedown "$button"
    for _ in $(seq 8); do
        xdotool mousemove_relative -- "$dx" "$dy"
        sleep 0.05
    done
    xdotool mouseup "$button"
}
read -r cx cy cw ch <<<"$(client_area "$id")"
xdotool mousemove $((cx + 60)) $((cy - 6))
drag 1 5 4
settle
read -r cx cy cw ch <<<"$(client_area "$id")"
xdotool mousemove $((cx + cw - 20)) $((cy + ch - 20)) keydown alt
drag 3 4 3
xdotool keyup alt
settle
echo "placed: $(client_area "$id")"

for run in $(seq "$runs"); do
    case $mode in
    normal | state2) shut_down_from_menu "$id" ;;
    tray | state1)
        xdotool windowminimize "$id"
        settle
        tray_menu last
        wait_gone
        ;;
    esac
    case $mode in
    state1) set_state 1 ;;
    state2) set_state 2 ;;
    esac
    start
    case $mode in
    tray | state1)
        console_window any >/dev/null
        # Start-up is over once the balloon that says the server is online shows.
        for _ in $(seq 300); do
            [ -n "$(unmanaged)" ] && break
            sleep 0.1
        done
        tray_menu first
        ;;
    esac
    id=$(console_window)
    settle
    echo "run $run: $(client_area "$id") saved $(saved)"
done
