#!/usr/bin/env bash
# Times korven bringing a list up to date over many steps in one run, on
# generated lists of about 120 KB, and prints the figures as a table:
#  - a year of weekly nodediffs (52 steps, across the turn of the year)
#    against the year's first step alone, and the peak memory of each
#    (the first step's with the year lying there, korven -1);
#  - the search for the next step: a nodediff every four days, so that no
#    week's own lies there and every step is searched for, among 1,000
#    files of other names, for 15, 30 and 60 steps, and 60 steps without
#    the other files. Instructions (valgrind's count, the same from run to
#    run) as well as seconds, since the syncs of each step outweigh the
#    search in the seconds.
#   bench/chain.sh [build directory] [pairs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pairs=${2:-31}
for program in korven bench/nodelist_gen bench/pair_timer; do
    [ -x "$build/$program" ] || { echo "build first: $build/$program is missing" >&2; exit 1; }
done
bin=$(cd "$build" && pwd)
work=$(mktemp -d "${BENCH_DIR:-/tmp}/nodelist-chain.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A year: nodelist.067, nodediff.074 ... nodediff.066 of the next year.
year=$work/year run=$work/run
mkdir -p "$year" "$run"
"$bin/bench/nodelist_gen" "$year" 120000 1 52 >/dev/null
mv "$year/expected.066" "$work/expected.066"
all="+rm -f '$run/'*; ln '$year/nodelist.067' '$year/'nodediff.* '$run/'"
one="+rm -f '$run/'*; ln '$year/nodelist.067' '$year/nodediff.074' '$run/'"
read -r t_year t_one ratio peak_year < <(TAVO=$run "$bin/bench/pair_timer" "$pairs" \
    --a "$all" "$bin/korven" --b "$one" "$bin/korven")
read -r _ _ _ peak_one < <(TAVO=$run "$bin/bench/pair_timer" 5 --a "$one" "$bin/korven" --b "$all" "$bin/korven")
# The peak of the heap, by valgrind's massif: the same from run to run,
# where the resident set's greatest varies by some 300 KiB with the pages
# of the program's own file that a run happens to touch.
heap_peak() {  # korven's run in $run, as it lies there
    if ! command -v valgrind >/dev/null; then echo none; return; fi
    TAVO=$run valgrind --tool=massif --massif-out-file="$work/massif" "$bin/korven" "$@" >/dev/null 2>&1
    sed -n 's/^mem_heap_B=//p' "$work/massif" | sort -n | tail -1
}
# The first step with the whole year lying there, as in the year's run:
# each step's search holds what it read of the nodediffs beside it.
rm -f "$run/"*
ln "$year/nodelist.067" "$year/"nodediff.* "$run/"
heap_one=$(heap_peak -1)
rm -f "$run/"*
ln "$year/nodelist.067" "$year/"nodediff.* "$run/"
heap_year=$(heap_peak)
cmp "$run/nodelist.066" "$work/expected.066"  # the runs were real ones

echo "| run | median s | against | median s | ratio | bound | peak heap B | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|---|"
awk -v a="$t_year" -v b="$t_one" -v r="$ratio" -v m="$peak_year" -v n="$peak_one" \
    -v h="$heap_year" -v g="$heap_one" 'BEGIN {
    printf "| 52 weekly steps in one run | %.4f | the first step alone | %.4f | %.1f | 52 (%s) | %s against %s (%s) | %s against %s |\n",
        a, b, r, r <= 52 ? "met" : "not met", h, g, h == "none" ? "-" : h <= g ? "met" : "not met", m, n }'

# The search: a nodediff every four days, among the files of other names.
others=$work/others bare=$work/bare
mkdir -p "$others" "$bare"
for i in $(seq -w 1 1000); do echo "packet $i" > "$others/in$i.pkt"; done
for steps in 15 30 60; do
    mkdir -p "$work/gen$steps"
    "$bin/bench/nodelist_gen" "$work/gen$steps" 120000 1 "$steps" 4 >/dev/null
    rm "$work/gen$steps/"expected.*
done
put() {  # steps directory
    echo "+rm -f '$2/'nodelist.* '$2/'nodediff.*; ln '$work/gen$1/'* '$2/'"
}
instructions() {  # steps directory
    rm -f "$2/"nodelist.* "$2/"nodediff.*
    ln "$work/gen$1/"* "$2/"
    TAVO=$2 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/korven" 2>&1 |
        awk '/Collected :/ { print $NF }'
}
echo
echo "| steps | among | median s | s a step | instructions a step | peak RSS KiB |"
echo "|---|---|---|---|---|---|"
for row in "15 $others" "30 $others" "60 $others" "60 $bare"; do
    read -r steps dir <<< "$row"
    # Paired with 15 steps among the same files: twice and four times the steps.
    read -r t t15 r peak < <("$bin/bench/pair_timer" "$pairs" \
        --a "$(put "$steps" "$dir")" env "TAVO=$dir" "$bin/korven" \
        --b "$(put 15 "$dir")" env "TAVO=$dir" "$bin/korven")
    count=none
    command -v valgrind >/dev/null && count=$(instructions "$steps" "$dir")
    among=$([ "$dir" = "$others" ] && echo "1,000 other files" || echo "nothing else")
    awk -v s="$steps" -v w="$among" -v t="$t" -v r="$r" -v c="$count" -v m="$peak" 'BEGIN {
        printf "| %d | %s | %.4f (%.2f times 15 steps) | %.5f | %s | %s |\n",
            s, w, t, r, t / s, c == "none" ? "-" : sprintf("%.0f", c / s), m }'
done
