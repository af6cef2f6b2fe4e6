#!/usr/bin/env bash
# Runs a window test program on an X display of its own, with a window manager, as on a person's
# desktop: Xvfb on a free display number, openbox on it, the program on the xcb platform. Keys
# the program sends itself through the X server (xdotool) then go where the window system sends
# them. Exit 77 (skipped) without Xvfb.
#   usage: UnderX.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed, so the typing through a real X server is not tried"
    exit 77
fi
for tool in openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/ensure-packages.sh installs it)"; exit 1; }
done

# On a loaded machine a server or the window manager may come up slowly, or not at all the first
# time (openbox once could not open a display Xvfb had just named): each is waited for this long,
# and the whole start is tried this many times before the run is given up.
readonly kWaitSeconds=60
readonly kStarts=3

work=$(mktemp -d)
xvfb='' wm=''
stop() {
    local pid
    for pid in "$@"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    for pid in "$@"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null || true; done
}
cleanup() {
    stop "$wm" "$xvfb"
    rm -rf "$work"
}
trap cleanup EXIT

# Waits until `test` succeeds while the process `pid` lives; false when it ended or time ran out.
wait_for() {
    local pid=$1 test=$2 until=$((SECONDS + kWaitSeconds))
    while ((SECONDS < until)); do
        eval "$test" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# Xvfb on a free display (it picks one itself and writes its number once it takes connections),
# openbox on it; false, with what went wrong said, when one of them did not come up.
start_x() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -r 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    if ! wait_for "$xvfb" '[ -s "$work/display" ]'; then
        cat "$work/xvfb.log"
        echo "Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
    if ! wait_for "$xvfb" 'xprop -root >/dev/null 2>&1'; then
        echo "Xvfb on $DISPLAY took no connection"
        return 1
    fi
    HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    # The window manager is up once it names itself on the root window.
    if ! wait_for "$wm" 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
        cat "$work/openbox.log"
        echo "openbox did not start on $DISPLAY"
        return 1
    fi
}

for start in $(seq 1 "$kStarts"); do
    start_x && break
    stop "$wm" "$xvfb"
    xvfb='' wm=''
    if ((start == kStarts)); then
        echo "no X server with a window manager after $kStarts starts (load $(cut -d' ' -f1-3 /proc/loadavg))"
        exit 1
    fi
    echo "starting again (load $(cut -d' ' -f1-3 /proc/loadavg))"
done

QT_QPA_PLATFORM=xcb "$@"
