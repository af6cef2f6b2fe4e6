#!/usr/bin/env bash
# The randomised typing check on many seeds (tests/ui/main/TypingCheckTest.cpp): each seed a
# session of ENTRIES entries typed into the main window through a real X server with a window
# manager, at 10 to 40 ms a key, saved and closed by keys and read back through the model. BUSY
# busy loops run beside it when asked. JOBS sessions run at once (default 1), each on an X server
# of its own. Prints each seed's outcome as it ends, then the seeds, entries, fields compared and
# mismatches in seed order, with the load average before and after. The books hold 3,000 earlier
# transactions (MOXEL_TYPING_BOOK sets another number). A seed gives the same entries and keys
# however many sessions run beside it.
#   usage: [JOBS=N] tools/typing-check.sh [FIRST_SEED] [SEEDS] [ENTRIES] [BUSY] [FLOWS] [BUILD_DIR]
#   FLOWS: all (default), or plain (no splits, no schedules)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
first=${1:-1}
seeds=${2:-10}
entries=${3:-10}
busy=${4:-0}
flows=${5:-all}
build=${6:-$here/build}
jobs=${JOBS:-1}
cmake --build "$build" --target ui_typingcheck_test >/dev/null
logs="$build/typing-check"
mkdir -p "$logs"

loops=()
stop_loops() {
    local pid
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in $(seq 1 "$busy"); do
    (while :; do :; done) &
    loops+=($!)
done

load() { cut -d' ' -f1-3 /proc/loadavg; }

# One session; its outcome in seed-N.result: "whole" or "broken", then the entries, records,
# fields compared and mismatches (a session that ended without a read-back counts each of its
# entries as mismatched whole), then what to print.
session() {
    local seed=$1 log="$logs/seed-$1.log" outcome said line e r f m
    if MOXEL_TYPING_SEEDS="$seed:1" MOXEL_TYPING_ENTRIES="$entries" MOXEL_TYPING_FLOWS="$flows" \
        MOXEL_TYPING_BOOK="${MOXEL_TYPING_BOOK:-3000}" \
        QTEST_FUNCTION_TIMEOUT=1800000 TZ=UTC LC_ALL=C.UTF-8 \
        "$here/tests/ui/UnderX.sh" "$build/tests/ui/main/ui_typingcheck_test" >"$log" 2>&1; then
        outcome=whole said=whole
    else
        outcome=broken said="NOT WHOLE"
    fi
    line=$(grep -o 'typing check: .*' "$log" || true)
    if [ -z "$line" ]; then
        echo "$outcome $entries 0 0 $((entries * 10)) seed $seed: $said, ended without a read-back (load $(load); see $log)"
    else
        read -r e r f m < <(echo "$line" |
            sed -E 's/.* ([0-9]+) entries, ([0-9]+) records, [0-9]+ keys, ([0-9]+) fields compared, ([0-9]+) mismatches.*/\1 \2 \3 \4/')
        echo "$outcome $e $r $f $m seed $seed: $said (load $(load)), ${line#typing check: seed $seed, }"
    fi >"$logs/seed-$seed.result"
    cut -d' ' -f6- "$logs/seed-$seed.result" | sed 's/^/  /'
}

echo "load before: $(load); $busy busy loops beside; $jobs sessions at once"
last=$((first + seeds - 1))
sessions=()
for seed in $(seq "$first" "$last"); do
    rm -f "$logs/seed-$seed.result"
    # The busy loops never end: a wait for any job is a wait for a session.
    if ((${#sessions[@]} >= jobs)); then
        wait -n || true
        live=()
        for pid in "${sessions[@]}"; do kill -0 "$pid" 2>/dev/null && live+=("$pid"); done
        sessions=("${live[@]}")
    fi
    session "$seed" &
    sessions+=($!)
done
for pid in "${sessions[@]}"; do wait "$pid" || true; done

total_entries=0 total_records=0 total_fields=0 total_mismatches=0 failed=0
echo "in seed order:"
for seed in $(seq "$first" "$last"); do
    [ -s "$logs/seed-$seed.result" ] ||
        echo "broken $entries 0 0 $((entries * 10)) seed $seed: no outcome (see $logs/seed-$seed.log)" \
            >"$logs/seed-$seed.result"
    read -r outcome e r f m said <"$logs/seed-$seed.result"
    echo "$said"
    [ "$outcome" = whole ] || failed=$((failed + 1))
    total_entries=$((total_entries + e))
    total_records=$((total_records + r))
    total_fields=$((total_fields + f))
    total_mismatches=$((total_mismatches + m))
done
echo "load after: $(load)"
echo "seeds $first-$last: $total_entries entries, $total_records records," \
    "$total_fields fields compared, $total_mismatches mismatches; $failed of $seeds sessions not whole"
[ "$failed" = 0 ]
