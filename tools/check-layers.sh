#!/usr/bin/env bash
# The layering check of the model and of the window layer. Every file of a room of core/ includes
# the model's headers by room ("store/Storage.h") and only those of its own room and of the rooms
# before it in ROOMS; every file of a room of ui/ includes the headers of the window layer, of
# services/ and of kit/ by their path from the checkout's root ("ui/common/FormParts.h",
# "services/Document.h"), and window headers only of its own room and of the rooms before it in
# UI_ROOMS. Prints each include that breaks this, as file:line and the line itself, and fails.
#   tools/check-layers.sh [checkout]      (default: the checkout this script belongs to)
set -euo pipefail
root=$(cd "${1:-"$(dirname "$0")/.."}" && pwd)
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

# The window layer's rooms, lowest first. common: what every window uses (the form parts, the
# icons and their engine, the open-entry table, the pop-up list, the road of a user's change);
# translation: the translation editor and the button that opens it; pickers; treeview: the tree
# views' in-place editors, the calculator and the period frame; log: the action log; users;
# cloud; currencies; transactions: the transaction editor and its frames; filters; import and
# export; register: the transactions page and its dialogs; calendar, categories, accounts,
# budget, loans, reports, overview: the pages and their editors, each by what it uses;
# accounting: the accounting view that hosts the pages; main: the main window and its dialogs.
UI_ROOMS="common translation pickers treeview log users cloud currencies transactions filters import
          register calendar categories accounts budget loans reports overview accounting main"
UI_ROOMS=$(echo $UI_ROOMS)

cd "$root"
ui_status=0
if [ -d ui ]; then
    for entry in ui/*; do
        name=${entry#ui/}
        if [ -f "$entry" ] && [ "$name" != CMakeLists.txt ]; then
            echo "$entry: a file outside every room; move it into the room it belongs to"
            ui_status=1
        elif [ -d "$entry" ] && ! [[ " $UI_ROOMS " == *" $name "* ]]; then
            echo "$entry/: a room the order does not know; add it to UI_ROOMS in $0"
            ui_status=1
        fi
    done

    # Every header a window may include by its path: the window layer's, the services' and the
    # kit's (one path a line); then the files whose includes must name them so (the window
    # layer's own, its tests' and the program's entry point); the window layer's files also keep
    # the order of the rooms.
    mapfile -t ui_sources < <(find ui -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
    mapfile -t naming < <(find tests/ui app -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
    awk -v rooms="$UI_ROOMS" '
    BEGIN {
        n = split(rooms, r, " ")
        for (i = 1; i <= n; i++) rank[r[i]] = i
    }
    FILENAME == "-" {
        k = split($0, p, "/")
        named[p[k]] = $0
        # a path inside services/ that names its sub-folder only ("fileio/CsvReader.h")
        if (p[1] == "services" && k > 2) tail[substr($0, length("services/") + 1)] = $0
        next
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
        match($0, /"[^"]+"/)
        inc = substr($0, RSTART + 1, RLENGTH - 2)
        split(FILENAME, fp, "/")
        room = (fp[1] == "ui") ? fp[2] : ""
        why = ""
        if (inc ~ /^ui\//) {
            split(inc, ip, "/")
            target = ip[2]
            if (!(target in rank))
                why = "ui/" target "/ is no room of the window layer"
            else if (room != "" && rank[target] > rank[room])
                why = room " may not include " target " (order: " rooms ")"
        } else if (inc in named) {
            why = "name its folder: \"" named[inc] "\""
        } else if (inc in tail) {
            why = "name its folder: \"" tail[inc] "\""
        }
        if (why != "") {
            printf "%s:%d: %s\n    %s\n", FILENAME, FNR, $0, why
            bad = 1
        }
    }
    END { exit bad }
    ' - "${ui_sources[@]}" "${naming[@]}" \
        < <(find ui services kit -type f -name '*.h' 2>/dev/null | sort) || ui_status=1

    if [ $ui_status -ne 0 ]; then
        echo "The rooms of ui/ are out of order: see the includes above."
    else
        echo "The rooms of ui/ include downward only (${#ui_sources[@]} files)."
    fi
fi
[ $ui_status -eq 0 ] || status=1
exit $status
