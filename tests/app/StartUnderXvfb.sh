#!/usr/bin/env bash
# Starts the program on a virtual X display, as a person would start it with a file, and waits
# until its main window shows that file open. Exit 77 (skipped) without Xvfb.
#   usage: StartUnderXvfb.sh PROGRAM DEMO.mfd
set -euo pipefail
program=$1
demo=$2
command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null || exit 77

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/Moxel Finance"
# Started before: no quick start, the file named on the command line opens.
printf '[Main]\nStartDate=45000\n' >"$home/config/Moxel Finance/moxel-finance.ini"
cp "$demo" "$home/Budget.mfd"

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  QT_QPA_PLATFORM=xcb xvfb-run -a bash -c '
    "$1" "$2" &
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
    exit 1' start "$program" "$home/Budget.mfd"
