#!/usr/bin/env bash
# Times every program against what it cannot beat, on generated nodelists of
# the sizes given, and writes docs/BENCHMARKS.md. Each program and its
# baseline run in pairs, one right after the other, so that both meet the same
# state of the machine; the ratio is the median of the pairs' ratios.
#   bench/run.sh [build directory] [sizes...]     sizes: 120K 2M 100M 1G (the default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(120K 2M 100M 1G)
for program in korven teblon mirask vardus bench/nodelist_gen bench/pair_timer; do
    [ -x "$build/$program" ] || { echo "build first: $build/$program is missing" >&2; exit 1; }
done
bin=$(cd "$build" && pwd)
work=$(mktemp -d "${BENCH_DIR:-/tmp}/nodelist-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${BENCH_OUT:-docs/BENCHMARKS.md}
mkdir -p "$(dirname "$out")"

bytes_of() {
    case $1 in
    120K) echo 120000 ;;
    2M) echo 2000000 ;;
    100M) echo 100000000 ;;
    1G) echo 1073741824 ;;
    *) echo "$1" ;;
    esac
}

# Pairs per size: many where a run takes a millisecond, few at a gigabyte.
pairs_for() { case $1 in 120K) echo 201 ;; 2M) echo 101 ;; 100M) echo 21 ;; 1G) echo 7 ;; *) echo 21 ;; esac; }

# The targets: the greatest ratio to the baseline each program may take.
target_for() {  # size program
    case $1/$2 in
    1G/teblon) echo 0.8 ;;
    1G/mirask) echo 1.2 ;;
    1G/vardus) echo 3.0 ;;
    1G/korven) echo 1.2 ;;
    */teblon | */mirask) echo 0.9 ;;
    */vardus) echo 1.2 ;;
    */korven) echo 1.0 ;;
    esac
}
peak_limit_kib=8192

{
    echo "# Benchmarks"
    echo
    echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d): $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB memory, Linux $(uname -r)."
    echo "Page cache warm; each program paired with its baseline in one run (\`bench/pair_timer\`: no shell, standard error not a terminal),"
    echo "medians of the pairs; peak resident memory of the program from the kernel's accounting."
    echo
    echo "| size | program | median s | baseline | baseline median s | ratio | target | peak RSS KiB |"
    echo "|---|---|---|---|---|---|---|---|"
} > "$work/table"

declare -A seconds
missed=0
for size in "${sizes[@]}"; do
    dir=$work/$size
    mkdir -p "$dir/gen" "$dir/run" "$dir/copy"
    net=$("$bin/bench/nodelist_gen" "$dir/gen" "$(bytes_of "$size")")
    list=$dir/gen/nodelist.067
    diff=$dir/gen/nodediff.074
    cat "$list" "$diff" >/dev/null  # warm the page cache
    pairs=$(pairs_for "$size")

    row() {  # program baseline-name pair_timer-sides...
        local program=$1 baseline=$2
        shift 2
        read -r t bt ratio rss < <("$bin/bench/pair_timer" "$pairs" "$@")
        seconds[$size/$program]=$t
        local target verdict
        target=$(target_for "$size" "$program")
        verdict=$(awk -v r="$ratio" -v g="$target" -v m="$rss" -v l="$peak_limit_kib" \
            'BEGIN { print (r <= g && m < l) ? "met" : "not met" }')
        [ "$verdict" = met ] || missed=$((missed + 1))
        printf '| %s | %s | %.4f | %s | %.4f | %.2f | %s (%s) | %s |\n' \
            "$size" "$program" "$t" "$baseline" "$bt" "$ratio" "$target" "$verdict" "$rss" >> "$work/table"
    }
    TAVO=$dir/gen row teblon cat --a "$bin/teblon" --b cat "$list"
    TAVO=$dir/gen row mirask cat --a "$bin/mirask" "$net" --b cat "$list"
    row vardus "cat <" --a "<$list" "$bin/vardus" ok --b "<$list" cat
    TAVO=$dir/run row korven cp+sync \
        --a "+rm -f '$dir/run/'*; ln '$list' '$diff' '$dir/run/'" "$bin/korven" \
        --b "+rm -f '$dir/copy/new'" cp "$list" "$dir/copy/new" "&&" sync "$dir/copy/new"
    cmp "$dir/run/nodelist.074" "$dir/gen/expected.074"  # the timed runs were real ones
    rm -rf "$dir"
done

if [ -n "${seconds[100M/teblon]:-}" ] && [ -n "${seconds[1G/teblon]:-}" ]; then
    {
        echo
        echo "Growth of the median time from 100 MB to 1 GiB (10.7 times the data; linear is 8 to 12):"
        echo
        echo "| program | 1 GiB / 100 MB |"
        echo "|---|---|"
        for p in teblon mirask vardus korven; do
            awk -v p="$p" -v a="${seconds[100M/$p]}" -v b="${seconds[1G/$p]}" 'BEGIN { printf "| %s | %.1f |\n", p, b / a }'
        done
    } >> "$work/table"
fi
echo >> "$work/table"
echo "Rows short of their target: $missed." >> "$work/table"
cat bench/bounds.md >> "$work/table"
cp "$work/table" "$out"
cat "$out"
