#!/usr/bin/env bash
# The layering check of the model: every file of a room of core/ includes the model's headers by
# room ("store/Storage.h") and only those of its own room and of the rooms before it in ROOMS.
# Prints each include that breaks this, as file:line and the line itself, and fails.
#   tools/check-layers.sh [checkout]      (default: the checkout this script belongs to)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root/core"

# The rooms, lowest first. format: the bytes on disk, knowing no model class; base: clock, dates,
# rounding, checksums, small containers; store: the entry store and what every collection reads
# (settings, the user record, wiring); rows: the tree row and its cells; accounts: accounts,
# categories, currencies and rates, saved filter sets; transactions: transactions, splits,
# schedules, queries, reconciliation, import; reports; plans: budgets (which read reports) and
# loans; cells: filling and sorting the cells of any kind of entry; legacy: the converter of the
# older format's records; book: the database object, which builds every collection, and users.
ROOMS="format base store rows accounts transactions reports plans cells legacy book"

# The one kind of include that runs upward: the book builds the accounts and the categories before
# the transactions and the scheduler and wires those in afterwards (store/Wired.h), so the
# accounts' sources, never their headers, may read these. room:header pairs.
LATER="accounts:transactions/Transactions.h accounts:transactions/Scheduler.h
       accounts:transactions/VisibleTransactions.h accounts:transactions/Transaction.h"

status=0
for entry in *; do
    if [ -f "$entry" ] && [ "$entry" != CMakeLists.txt ]; then
        echo "core/$entry: a file outside every room; move it into the room it belongs to"
        status=1
    elif [ -d "$entry" ] && ! [[ " $ROOMS " == *" $entry "* ]]; then
        echo "core/$entry/: a room the order does not know; add it to ROOMS in $0"
        status=1
    fi
done

mapfile -t sources < <(find $ROOMS -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
[ ${#sources[@]} -gt 0 ] || { echo "core/: no sources found"; exit 1; }

# The headers first (one path a line), then every source.
awk -v rooms="$ROOMS" -v later="$LATER" '
BEGIN {
    n = split(rooms, r, " ")
    for (i = 1; i <= n; i++) rank[r[i]] = i
    m = split(later, l, "[ \n]+")
    for (i = 1; i <= m; i++) if (l[i] != "") allowed[l[i]] = 1
}
FILENAME == "-" { split($0, p, "/"); named[p[2]] = $0; next }
/^[ \t]*#[ \t]*include[ \t]*"/ {
    match($0, /"[^"]+"/)
    inc = substr($0, RSTART + 1, RLENGTH - 2)
    split(FILENAME, fp, "/")
    room = fp[1]
    why = ""
    if (inc ~ /\//) {
        split(inc, ip, "/")
        target = ip[1]
        if (!(target in rank))
            next  # not a path into the model
        if (room == "format" && target != "format")
            why = "format knows no model class"
        else if (rank[target] > rank[room] &&
                 !((room ":" inc) in allowed && FILENAME ~ /\.cpp$/))
            why = room " may not include " target " (order: " rooms ")"
    } else if (inc in named) {
        if (room != "format")
            why = "name the room: \"" named[inc] "\""
        else if (named[inc] !~ /^format\//)
            why = "format knows no model class"
    }
    if (why != "") {
        printf "core/%s:%d: %s\n    %s\n", FILENAME, FNR, $0, why
        bad = 1
    }
}
END { exit bad }
' - "${sources[@]}" < <(printf '%s\n' "${sources[@]}" | grep '\.h$') || status=1

if [ $status -ne 0 ]; then
    echo "The rooms of core/ are out of order: see the includes above."
else
    echo "The rooms of core/ include downward only (${#sources[@]} files)."
fi
exit $status
