#!/usr/bin/env bash
# Types a treasurer's month into the program's main window through a real X server with a window
# manager, a key per 20 ms, saves and closes it by keys and reads the book back through the model
# (tests/ui/main/TreasurersMonthTest.cpp); RUNS times (default 3), one after the other. Says what
# each run lost and how many months came through whole.
#   usage: tools/treasurers-month.sh [RUNS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
build=${2:-$here/build}
cmake --build "$build" --target ui_treasurersmonth >/dev/null
whole=0
for run in $(seq 1 "$runs"); do
    if TZ=UTC LC_ALL=C.UTF-8 "$here/tests/ui/UnderX.sh" "$build/tests/ui/main/ui_treasurersmonth" \
        >"$build/treasurers-month-$run.log" 2>&1; then
        whole=$((whole + 1))
        echo "run $run: whole ($(grep -o '[0-9]* entries.*typed' "$build/treasurers-month-$run.log"))"
    else
        echo "run $run: lost something (load $(cut -d' ' -f1-3 /proc/loadavg)):"
        grep -E "FAIL|typed, not|stored, not" "$build/treasurers-month-$run.log" | sed 's/^/    /' || true
    fi
done
echo "$whole of $runs months whole"
[ "$whole" = "$runs" ]
