#!/usr/bin/env bash
# Starts the program on a virtual X display, as a person would start it with a file, and waits
# until its main window shows that file open. Exit 77 (skipped) without Xvfb.
#   usage: StartUnderXvfb.sh PROGRAM DEMO.mfd
set -euo pipefail
program=$1
demo=$2
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || exit 77

home=$(mktemp -d)
xvfb=''
cleanup() {
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/config/Moxel Finance"
# Started before: no quick start, the file named on the command line opens.
printf '[Main]\nStartDate=45000\n' >"$home/config/Moxel Finance/moxel-finance.ini"
cp "$demo" "$home/Budget.mfd"

# Xvfb picks a free display itself and writes its number once it takes connections: choosing a
# number first (xvfb-run -a) races with the other X servers tests start at the same time.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" 2>"$home/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
    [ -s "$home/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$home/xvfb.log"; echo "Xvfb did not start"; exit 1; }
    sleep 0.1
done
[ -s "$home/display" ] || { echo "Xvfb named no display"; exit 1; }
export DISPLAY=":$(head -n1 "$home/display")"

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  QT_QPA_PLATFORM=xcb "$program" "$home/Budget.mfd" &
pid=$!
for _ in $(seq 1 300); do
    if xwininfo -root -tree | grep -q "Moxel Finance Pro - Budget.mfd - Administrator"; then
        kill "$pid"
        wait "$pid" || true
        echo "main window up"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; exit 1; }
    sleep 0.1
done
echo "no main window"
xwininfo -root -tree
kill "$pid"
exit 1
