#!/usr/bin/env bash
# The randomised typing check on many seeds (tests/ui/main/TypingCheckTest.cpp): each seed a
# session of ENTRIES entries typed into the main window through a real X server with a window
# manager, at 10 to 40 ms a key, saved and closed by keys and read back through the model. BUSY
# busy loops run beside it when asked. Prints each seed's outcome, then the seeds, entries,
# fields compared and mismatches, with the load average before and after. The books hold 3,000
# earlier transactions (MOXEL_TYPING_BOOK sets another number).
#   usage: tools/typing-check.sh [FIRST_SEED] [SEEDS] [ENTRIES] [BUSY] [FLOWS] [BUILD_DIR]
#   FLOWS: all (default), or plain (no splits, no schedules)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
first=${1:-1}
seeds=${2:-10}
entries=${3:-10}
busy=${4:-0}
flows=${5:-all}
build=${6:-$here/build}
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

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $busy busy loops beside"
total_entries=0 total_records=0 total_fields=0 total_mismatches=0 failed=0
for seed in $(seq "$first" $((first + seeds - 1))); do
    log="$logs/seed-$seed.log"
    if MOXEL_TYPING_SEEDS="$seed:1" MOXEL_TYPING_ENTRIES="$entries" MOXEL_TYPING_FLOWS="$flows" \
        MOXEL_TYPING_BOOK="${MOXEL_TYPING_BOOK:-3000}" \
        QTEST_FUNCTION_TIMEOUT=1800000 TZ=UTC LC_ALL=C.UTF-8 \
        "$here/tests/ui/UnderX.sh" "$build/tests/ui/main/ui_typingcheck_test" >"$log" 2>&1; then
        outcome=whole
    else
        outcome="NOT WHOLE (load $(cut -d' ' -f1-3 /proc/loadavg))"
        failed=$((failed + 1))
    fi
    line=$(grep -o 'typing check: .*' "$log" || true)
    if [ -z "$line" ]; then
        echo "seed $seed: ended without a read-back (see $log)"
        # Every entry of a session that did not end counts as mismatched whole.
        total_entries=$((total_entries + entries))
        total_mismatches=$((total_mismatches + entries * 10))
        continue
    fi
    echo "seed $seed: $outcome, ${line#typing check: seed $seed, }"
    read -r e r f m < <(echo "$line" |
        sed -E 's/.* ([0-9]+) entries, ([0-9]+) records, [0-9]+ keys, ([0-9]+) fields compared, ([0-9]+) mismatches.*/\1 \2 \3 \4/')
    total_entries=$((total_entries + e))
    total_records=$((total_records + r))
    total_fields=$((total_fields + f))
    total_mismatches=$((total_mismatches + m))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "seeds $first-$((first + seeds - 1)): $total_entries entries, $total_records records," \
    "$total_fields fields compared, $total_mismatches mismatches; $failed of $seeds sessions not whole"
[ "$failed" = 0 ]
