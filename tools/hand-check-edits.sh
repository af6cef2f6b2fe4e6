#!/usr/bin/env bash
# The hand check of edits made right after a large book showed, made repeatable: the real program
# (the build ./run starts) on the busy book of a million transactions, every one within the last
# 90 days and a quarter of them uncleared, on an X server of its own with a window manager.
# Ten times: the program opens the book; once its title shows, a pause of 0 to 1 s (spread over
# the ten); Insert opens the transaction editor; a description and an amount are typed through
# the X server at a person's pace (xdotool, 40 to 80 ms a key); Return presses OK; Alt+F4 saves
# and closes. Meanwhile the window manager's ping goes to the window every 50 ms and is timed
# until answered (bench/HandCheck.cpp): the longest stall of the window seen from outside. The
# book is then read back to see that every edit was stored.
#
#   tools/hand-check-edits.sh [EDITS]
# The book is made once (by window_bench, shape=busy) into $MOXEL_HAND_CHECK_DIR (default
# ~/.cache/moxel-hand-check) and copied for each run, which keeps its logs beside the copy.
# MOXEL_BUILD_DIR, MOXEL_BUILD_TYPE and MOXEL_JOBS as for ./run; MOXEL_LOCK_WATCH is handed to the
# program (its watchdog's reports then land in the run's logs). Needs Xvfb, openbox and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
EDITS=${1:-10}
BUILD_DIR=${MOXEL_BUILD_DIR:-build}
JOBS=${MOXEL_JOBS:-$(nproc)}
WORK=${MOXEL_HAND_CHECK_DIR:-$HOME/.cache/moxel-hand-check}
for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${MOXEL_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --target moxel-finance hand_check window_bench -j "$JOBS" >/dev/null
APP=$(realpath "$BUILD_DIR/app/moxel-finance")
PROBE=$(realpath "$BUILD_DIR/bench/hand_check")

mkdir -p "$WORK"
BOOK=$WORK/Busy.mfd
if [ ! -s "$BOOK" ]; then
    echo "making the busy book (once): $BOOK"
    "$BUILD_DIR/bench/window_bench" --generate "$BOOK" shape=busy
fi
RUN=$WORK/run-$(date +%Y%m%d-%H%M%S)
mkdir -p "$RUN/home"
cp "$BOOK" "$RUN/Busy.mfd"
# Not the first start (no quick start); the cloud's hosts refuse at once.
mkdir -p "$RUN/home/config/Moxel Finance"
cat >"$RUN/home/config/Moxel Finance/moxel-finance.ini" <<EOF
[Main]
StartDate=45000
[Cloud]
CloudHost=127.0.0.1:1
SyncServer=127.0.0.1:1
WebHost=127.0.0.1:1
RegionalWebHost=127.0.0.1:1
EOF

now() { date +%s.%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# An X server on a free display number, and openbox on it; both end with the script, as does the
# program where an edit stops half-way.
# Only this script's own children still running.
finish() {
    local running
    running=$(jobs -p)
    [ -z "$running" ] || kill $running 2>/dev/null || true
}
trap finish EXIT
Xvfb -displayfd 9 -screen 0 1280x900x24 -nolisten tcp 9>"$RUN/display" 2>"$RUN/xvfb.log" &
for _ in $(seq 1 200); do [ -s "$RUN/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$RUN/display")
export HOME=$RUN/home XDG_CONFIG_HOME=$RUN/home/config XDG_DATA_HOME=$RUN/home/data \
    XDG_CACHE_HOME=$RUN/home/cache
unset QT_QPA_PLATFORM
openbox >"$RUN/openbox.log" 2>&1 &
for _ in $(seq 1 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

# Waits until `xdotool search` finds a window of the process by its name (a regex), or not
# (`gone`); at most `limit` seconds. Prints the moment.
until_window() {
    local pid=$1 name=$2 want=$3 limit=$4 start
    start=$(now)
    while :; do
        if xdotool search --all --pid "$pid" --name "$name" >/dev/null 2>&1; then
            [ "$want" = shown ] && break
        else
            [ "$want" = gone ] && break
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        [ "$(ms "$start" "$(now)")" -gt $((limit * 1000)) ] && return 1
        sleep 0.01
    done
    now
}

# The longest stretch within [from, to] during which a ping waited for its answer, in ms.
longest_stall() {
    awk -v from="$2" -v to="$3" '
        { start = $1; end = $1 + $2 / 1000
          if (start < from) start = from
          if (end > to) end = to
          if (end - start > worst) worst = end - start }
        END { printf "%.0f", worst * 1000 }' "$1"
}

echo "hand check: $EDITS edits on $BOOK"
echo "program $APP; display $DISPLAY; logs in $RUN; load at start $(load)"
texts=()
rows=()
tag=$(date +%H%M%S)
for ((i = 0; i < EDITS; i++)); do
    pause_ms=$((EDITS > 1 ? i * 1000 / (EDITS - 1) : 0))
    key_ms=$((EDITS > 1 ? 40 + i * 40 / (EDITS - 1) : 60))
    text="Hand check $tag $i"
    texts+=("$text")
    started=$(now)
    "$APP" "$RUN/Busy.mfd" >"$RUN/program-$i.log" 2>&1 &
    app=$!
    "$PROBE" ping "$app" 50 >"$RUN/ping-$i.txt" 2>"$RUN/ping-$i.log" &
    probe=$!
    if ! shown=$(until_window "$app" 'Busy\.mfd' shown 600); then
        echo "edit $i: the book's title did not show" >&2
        kill "$app" "$probe" 2>/dev/null || true
        continue
    fi
    # The pause counts from the title's showing, whatever finding it took.
    sleep "$(awk -v m="$pause_ms" -v shown="$shown" -v now="$(now)" \
        'BEGIN { s = m / 1000 - (now - shown); print (s > 0 ? s : 0) }')"
    asked=$(now)
    xdotool key Insert
    editor=$(until_window "$app" '^Transaction$' shown 120) || editor=
    xdotool type --delay "$key_ms" "$text"
    xdotool key --delay "$key_ms" Tab
    xdotool type --delay "$key_ms" "1$i.25"
    ok=$(now)
    xdotool key Return
    closed=$(until_window "$app" '^Transaction$' gone 120) || closed=
    edit_load=$(load)
    sleep 1
    xdotool key alt+F4
    for _ in $(seq 1 1200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill "$app" 2>/dev/null && echo "edit $i: the program did not end; stopped" >&2
    wait "$app" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    until_closed=${closed:-$(now)}
    rows+=("$(printf '%4d %9s %9s %9s %9s %9s %8s  %s' "$i" "$(ms "$started" "$shown")" \
        "$(ms "$shown" "$asked")" "${editor:+$(ms "$asked" "$editor")}" \
        "${closed:+$(ms "$ok" "$closed")}" \
        "$(longest_stall "$RUN/ping-$i.txt" "$shown" "$until_closed")" \
        "$(grep -vc unanswered "$RUN/ping-$i.txt" || true)" "$edit_load")")
done

stored=$("$PROBE" stored "$RUN/Busy.mfd" "${texts[@]}")
echo
printf '%4s %9s %9s %9s %9s %9s %8s  %-15s %s\n' edit "shown ms" "pause ms" "editor ms" "OK ms" \
    "stall ms" pings "load" stored
for ((i = 0; i < ${#rows[@]}; i++)); do
    n=$(grep -F "${texts[$i]}: " <<<"$stored" | awk -F': ' '{ print $2 }')
    printf '%s  %s\n' "${rows[$i]}" "$([ "${n:-0}" -gt 0 ] && echo yes || echo NO)"
done
echo "$(tail -1 <<<"$stored")"
# The reference: how long the window answers a ping when it has nothing to do, in the same run
# (the median over every ping of every edit).
cat "$RUN"/ping-*.txt | grep -v unanswered | sort -n -k2 |
    awk '{ v[NR] = $2 } END { if (NR) printf "reference: a ping answered in %.1f ms (median of %d)\n", v[int((NR + 1) / 2)], NR }'
reports=$(cat "$RUN"/program-*.log | grep -c "a write has waited" || true)
[ -n "${MOXEL_LOCK_WATCH:-}" ] && echo "the lock's watchdog ($MOXEL_LOCK_WATCH ms): $reports reports in the programs' logs"
echo "load at the end $(load)"
echo "shown: from the start to the title; pause: from the title to Insert; editor: Insert until the
editor showed; OK: Return until the editor closed; stall: the longest a ping waited from the
title until the editor closed (the window manager's ping every 50 ms, timed from outside)"
