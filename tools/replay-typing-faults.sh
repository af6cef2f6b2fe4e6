#!/usr/bin/env bash
# Replays by hand, against the program itself, the key sequences that once stored something other
# than what was typed: each is typed through xdotool into build/app/moxel-finance on an X server
# of its own with a window manager (tests/ui/UnderX.sh), at the pace it was seen at, on a copy of
# a book (tools/typing-replay: four accounts, categories, payees, three favourite currencies, a
# budget, 300 earlier transactions); saved and closed by keys; then the book is read back through
# the model. A replay is "gone" when the book gained exactly the lines expected and lost none.
# Each runs REPEAT times (default 5), each time in a new program with a new copy of the book.
#   usage: [REPEAT=N] tools/replay-typing-faults.sh [BUILD_DIR] [REPLAY...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The steps of the replays, one a line: "pace MS" (the time a key takes), "key K1 K2 ..."
# (xdotool key names), "type TEXT", "sleep SECONDS", "click X Y" (in the window with the
# keyboard), and "makes NAME": the book the keys make
# (in the home folder), which must open afterwards. Each starts on the transactions page's list of a copy of the book;
# one whose first line is "first start" starts as the program's first start, with no book, and
# @HOME@ in it is the user's home folder.
replay_steps() {
    case $1 in
    fast-amount)
        # A description that brings up suggestions, four Tabs to the amount, the amount, OK.
        echo "pace 20"
        for amount in 12.01 12.04 12.08; do
            printf '%s\n' "key Insert" "type Tyre fitting" "key Tab Tab Tab Tab" "type $amount" "key Return" \
                "key ctrl+2"
        done
        ;;
    kind-switched)
        # 0.25 s pauses around Insert and around the switch (shift+Tab reaches the kind buttons,
        # the transfer's in a new editor); an expense by way of income, then a transfer.
        echo "pace 40"
        printf '%s\n' "sleep 0.25" "key Insert" "sleep 0.25" "key shift+Tab" "key Left" "key space" \
            "key Left" "key space" "sleep 0.25" "key Tab" "type Tyre fitting" \
            "key Tab Tab Tab ctrl+a" "type Bank" "key Tab ctrl+a" "type 30.00" "key Tab Tab" \
            "type 2026-10-24" "key Tab Tab" "type Tyres" "key Tab Tab" "key Tab Tab" "key Return" \
            "key ctrl+2"
        printf '%s\n' "sleep 0.25" "key Insert" "sleep 0.25" "type To savings" "key shift+Tab" "key space" \
            "sleep 0.25" "key Tab" "key Tab Tab Tab ctrl+a" "type Bank" "key Tab Tab ctrl+a" \
            "type 45.00" "key Tab ctrl+a" "type Savings" "key Tab Tab" "type 2026-10-25" \
            "key Return"
        ;;
    after-a-dialog-opens)
        # A new account and a new category: at OK each "nothing stored is named" box, its Add,
        # the new entry's editor's OK, then the transaction editor's OK, with no wait between.
        echo "pace 20"
        printf '%s\n' "key Insert" "type Rent hall" "key Tab Tab Tab ctrl+a" "type Reserve 1" \
            "key Tab ctrl+a" "type 21.12" "key Tab Tab" "type 2026-11-20" "key Tab Tab" \
            "type Hall hire 2" "key Tab Tab" "key Tab Tab" \
            "key Return Return Return Return Return Return Return"
        ;;
    split-editor)
        # A split: its header, then two members, the first ended by Return in its amount, the
        # next added by Insert, its category typed through the list of matches.
        echo "pace 15"
        printf '%s\n' "key alt+Insert" "type Club dinner 1" "key Tab" "type 2026-11-21" "key Tab ctrl+a" \
            "type Card" "key Tab ctrl+a" "type 190.00" "key Tab" \
            "key Insert" "type Main" "key Tab" "type Tools" "key Tab ctrl+a" "type 180.00" \
            "key Return" "key Insert" "type Starter" "key Tab" "type Salary" "key Tab ctrl+a" \
            "type 10" "key Tab" "key Tab Tab Return"
        ;;
    monthly-by-return)
        # The schedule shown by its button and "Monthly" chosen in its drop-down with Return.
        echo "pace 20"
        printf '%s\n' "key Insert" "type Rent office" "key Tab Tab Tab ctrl+a" "type Bank" \
            "key Tab ctrl+a" "type 950.00" "key Tab Tab" "type 2027-01-05" "key Tab space" \
            "key alt+Down" "key Down Down Down Return" "key Tab Tab" "type Rent" "key Tab Tab" \
            "type Landlord" "key Tab Tab" "key Return"
        ;;
    category-typed-over)
        # A category typed, all of it chosen and another typed over it; then one put right by
        # Backspace and another typed.
        echo "pace 20"
        printf '%s\n' "key Insert" "type Fees bank" "key Tab Tab Tab ctrl+a" "type Bank" \
            "key Tab ctrl+a" "type 3.50" "key Tab Tab" "type 2026-11-22" "key Tab Tab" \
            "type Bank fees" "key ctrl+a" "type Shipping" "key Tab Tab" "key Tab Tab" \
            "key Return" "key ctrl+2"
        printf '%s\n' "key Insert" "type Interest savings" "key Tab Tab Tab ctrl+a" "type Savings" \
            "key Tab ctrl+a" "type 4.25" "key Tab Tab" "type 2026-11-23" "key Tab Tab" \
            "type Bank fees" "key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace" \
            "key BackSpace BackSpace BackSpace" "type Interest" "key Tab Tab" "key Tab Tab" \
            "key Return"
        ;;
    exchange-rates)
        # Tools > Currency exchange rates by the menu bar's keys; then Home, Right, Right to the
        # first currency's rate to the second, a rate typed, Return, and the window closed.
        echo "pace 40"
        printf '%s\n' "key alt" "key Right Right Down" "key Down Down Down Down Down Down Down Return" \
            "sleep 1" "key Home Right Right" "type 1.5" "key Return" "sleep 0.3" "key Escape"
        ;;
    budget-page)
        # The budget page, its search field by Ctrl+F and Tab on to the list, the plan's row
        # (under its group's), Right to the first period's cell, F2, a figure, Return.
        echo "pace 40"
        printf '%s\n' "key ctrl+8" "sleep 1" "key ctrl+f" "key Tab" "key Home Down Right" "key F2" \
            "type 42" "key Return" "sleep 0.3" "key ctrl+2"
        ;;
    date-by-click)
        # The date field entered by a click on it, a whole date typed: in a transaction editor,
        # then in a split's. Where the fields lie in a new user's editors (750 x 450 and
        # 603 x 400, as the window manager shows them here).
        echo "pace 20"
        printf '%s\n' "key Insert" "type Taxi home" "key Tab Tab Tab ctrl+a" "type Cash" \
            "key Tab ctrl+a" "type 7.50" "click 170 155" "type 2026-11-24" "key Tab Tab" \
            "type Transport" "key Tab Tab" "key Tab Tab" "key Return" "key ctrl+2"
        printf '%s\n' "key alt+Insert" "type Away trip 1" "click 330 23" "type 2026-11-25" \
            "key Tab ctrl+a" "type Card" "key Tab ctrl+a" "type 20.00" "key Tab" \
            "key Insert" "type Tickets" "key Tab" "type Transport" "key Tab ctrl+a" "type 20.00" \
            "key Tab" "key Tab Tab Return"
        ;;
    new-after-escape-20ms | new-after-escape-10ms)
        # On the first start, Escape on the quick start (which brings up the Open dialog) and
        # File > New's Ctrl+N straight after it; then the new book's name and Return.
        echo "first start"
        echo "pace ${1#new-after-escape-}" | sed 's/ms$//'
        printf '%s\n' "key Escape ctrl+n" "sleep 1.5" "key ctrl+a" "type Fresh" "key Return" "sleep 2" \
            "makes Fresh.mfd"
        ;;
    *)
        return 1
        ;;
    esac
}

# What the book must have gained, one extended regular expression a line (whole lines of
# typing-book show), each matching exactly one line gained (at most one where it begins with
# "?"); nothing else may be gained.
replay_gains() {
    case $1 in
    fast-amount)
        for amount in 12.01 12.04 12.08; do
            echo "T\|[^|]*\|Tyre fitting\|[^|]+\|\|-$amount\|[^|]*\|[^|]*\|"
        done
        ;;
    kind-switched)
        echo "T\|2026-10-24\|Tyre fitting\|Bank\|\|-30\.00\|Tyres\|[^|]*\|"
        echo "T\|2026-10-25\|To savings\|Bank\|Savings\|-45\.00\|\|\|"
        ;;
    after-a-dialog-opens)
        echo "T\|2026-11-20\|Rent hall\|Reserve 1\|\|-21\.12\|Hall hire 2\|\|"
        echo "N\|account\|Reserve 1"
        echo "N\|category\|Hall hire 2"
        ;;
    date-by-click)
        echo "T\|2026-11-24\|Taxi home\|Cash\|\|-7\.50\|Transport\|\|"
        echo "T\|2026-11-25\|Tickets\|Card\|\|-20\.00\|Transport\|\|Away trip 1"
        ;;
    split-editor)
        echo "T\|2026-11-21\|Main\|Card\|\|-180\.00\|Tools\|\|Club dinner 1"
        echo "T\|2026-11-21\|Starter\|Card\|\|-10\.00\|Salary\|\|Club dinner 1"
        ;;
    monthly-by-return)
        echo "S\|2027-01-05\|monthly on 5\|Rent office\|Bank\|-950\.00\|Rent\|Landlord"
        ;;
    category-typed-over)
        echo "T\|2026-11-22\|Fees bank\|Bank\|\|-3\.50\|Shipping\|\|"
        echo "T\|2026-11-23\|Interest savings\|Savings\|\|-4\.25\|Interest\|\|"
        ;;
    exchange-rates)
        echo "R\|[A-Z]+\|[A-Z]+\|1\.5"
        # The same rate the other way, where the book answers it.
        echo "?R\|[A-Z]+\|[A-Z]+\|0\.666667"
        ;;
    budget-page)
        echo "B\|Food\|[0-9]+\|42"
        ;;
    esac
}

readonly kReplays="fast-amount kind-switched after-a-dialog-opens split-editor monthly-by-return
category-typed-over date-by-click exchange-rates budget-page new-after-escape-20ms
new-after-escape-10ms"

# Inside the X server: one run of one replay on a copy of the book. Prints "gone" or what went
# wrong.
inside() {
    local name=$1 book=$2 app=$3 tool=$4 home pid window steps step verb what gained missing
    local first=() ready=book.mfd made=''
    home=$(mktemp -d)
    trap 'rm -rf "$home"' RETURN
    # A user of the program of their own: no update check over the network, the editor's
    # side panel shown (as the typing check has it).
    mkdir -p "$home/config/Moxel Finance"
    printf '[Cloud]\nWebHost=https://127.0.0.1:9\nRegionalWebHost=https://127.0.0.1:9\n[TransactionWindow]\nPanelVisible=1\n' \
        >"$home/config/Moxel Finance/moxel-finance.ini"
    mapfile -t steps < <(replay_steps "$name" | sed "s|@HOME@|$home|g")
    case ${steps[0]} in
    "first start")
        # The program's first start, with no book named: the quick start comes up.
        ready="Open database"
        ;;
    *)
        cp "$book" "$home/book.mfd"
        first=("$home/book.mfd")
        ;;
    esac
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home \
        "$app" "${first[@]}" >"$home/program.log" 2>&1 &
    pid=$!
    # The first window, once it has the keyboard (and the book is shown).
    window=''
    for _ in $(seq 1 600); do
        window=$(xdotool search --onlyvisible --name "$ready" 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$window" ] && break
        sleep 0.05
    done
    if [ -z "$window" ]; then
        echo "the program showed no window \"$ready\""
        kill "$pid" 2>/dev/null || true
        return
    fi
    if [ "$ready" = book.mfd ]; then
        sleep 1
        xdotool key --delay 20 ctrl+2
        sleep 0.5
    fi
    # The steps, each straight on after the one before, as a person types.
    local pace=20
    for step in "${steps[@]}"; do
        verb=${step%% *} what=${step#* }
        case $verb in
        pace) pace=$what ;;
        key) xdotool key --delay "$pace" $what ;;
        type) xdotool type --delay "$pace" -- "$what" ;;
        sleep) sleep "$what" ;;
        click) xdotool mousemove --window "$(xdotool getactivewindow)" $what click 1 ;;
        makes) made=$what ;;
        esac
    done
    sleep 1
    local keyboard
    keyboard=$(xdotool getactivewindow getwindowname 2>/dev/null || true)
    # Saved and closed by keys.
    xdotool key --delay 20 ctrl+2 ctrl+s
    sleep 1.5
    xdotool key --delay 20 alt+F4
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the program did not close (a dialog left open: $(xdotool getactivewindow getwindowname 2>/dev/null || true))"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    if [ -n "$made" ]; then
        local file
        file=$(find "$home" -name "$made" | head -n1)
        if [ -n "$file" ] && "$tool" show "$file" >/dev/null 2>&1; then
            echo gone
        else
            echo "NOT GONE: no book $made made; \"$keyboard\" had the keyboard after the keys"
        fi
        return
    fi
    gained=$(comm -13 <("$tool" show "$book" | sort) <("$tool" show "$home/book.mfd" | sort))
    missing=$(comm -23 <("$tool" show "$book" | sort) <("$tool" show "$home/book.mfd" | sort))
    local expected unmatched=() count line
    mapfile -t expected < <(replay_gains "$name")
    local rest=$gained
    for line in "${expected[@]}"; do
        local optional=''
        if [ "${line:0:1}" = '?' ]; then optional=1 line=${line:1}; fi
        count=$(grep -cxE "$line" <<<"$rest" || true)
        [ "$count" = 1 ] || { [ -n "$optional" ] && [ "$count" = 0 ]; } ||
            unmatched+=("expected once, found $count times: $line")
        rest=$(grep -vxE "$line" <<<"$rest" || true)
    done
    if [ ${#unmatched[@]} = 0 ] && [ -z "$rest" ] && [ -z "$missing" ]; then
        echo gone
        return
    fi
    echo "NOT GONE (\"$keyboard\" had the keyboard after the keys):"
    for line in "${unmatched[@]}"; do echo "    $line"; done
    [ -z "$rest" ] || sed 's/^/    gained, not typed: /' <<<"$rest"
    [ -z "$missing" ] || sed 's/^/    lost: /' <<<"$missing"
    [ -z "$gained" ] || sed 's/^/    the book gained: /' <<<"$gained"
}

if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
    exit 0
fi

build=${1:-$here/build}
shift || true
replays=${*:-$kReplays}
repeat=${REPEAT:-5}
cmake --build "$build" --target moxel-finance typing-book >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/typing-replay/typing-book" make "$work/book.mfd"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in $replays; do
    replay_steps "$name" >/dev/null || { echo "no replay named $name"; exit 2; }
    gone=0
    for run in $(seq 1 "$repeat"); do
        outcome=$(TZ=UTC LC_ALL=C.UTF-8 "$here/tests/ui/UnderX.sh" "$here/tools/replay-typing-faults.sh" --inside "$name" \
            "$work/book.mfd" "$build/app/moxel-finance" "$build/tools/typing-replay/typing-book" 2>&1 |
            tail -n 40)
        # What UnderX.sh said of its own start (a window manager started again) goes before.
        if [ "$(tail -n1 <<<"$outcome")" = gone ]; then
            gone=$((gone + 1))
        else
            echo "$name, run $run: $outcome"
        fi
    done
    echo "$name: gone in $gone of $repeat runs"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
