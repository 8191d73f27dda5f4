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
# The sizes of published lists (up to a few MB) against what the program
# cannot avoid doing; a list of 100 MB or more as a gigabyte's.
large() { case $1 in 120K | 2M) return 1 ;; *) [ "$(bytes_of "$1")" -ge 100000000 ] ;; esac; }
target_for() {  # size program
    if large "$1"; then
        case $2 in teblon) echo 1.1 ;; mirask) echo 1.5 ;; vardus) echo 4.0 ;; korven) echo 1.2 ;; esac
    else
        case $2 in teblon | mirask | korven) echo 1.0 ;; vardus) echo 1.2 ;; esac
    fi
}
peak_limit_kib=8192
growth_limit=11

{
    echo "# Benchmarks"
    echo
    pinned=""
    [ "$(nproc)" = "$(nproc --all)" ] || pinned=" (the bench on $(nproc) of them)"
    echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d): $(nproc --all) cores$pinned, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB memory, Linux $(uname -r)."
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
            'BEGIN { print (r <= g && m <= l) ? "met" : "not met" }')
        [ "$verdict" = met ] || missed=$((missed + 1))
        printf '| %s | %s | %.4f | %s | %.4f | %.2f | %s (%s) | %s |\n' \
            "$size" "$program" "$t" "$baseline" "$bt" "$ratio" "$target" "$verdict" "$rss" >> "$work/table"
    }
    TAVO=$dir/gen row teblon cat --a "$bin/teblon" --b cat "$list"
    # MIRASK does what cat does and makes its extract durable: on a list of
    # a published size that write is its yardstick beside cat, with the
    # extract's own bytes (from a first run, untimed).
    if large "$size"; then
        TAVO=$dir/gen row mirask cat --a "$bin/mirask" "$net" --b cat "$list"
    else
        TAVO=$dir/gen "$bin/mirask" "$net" >/dev/null 2>&1
        extract=$dir/gen/${net/:/_}.067
        TAVO=$dir/gen row mirask "cat + durable write" --a "$bin/mirask" "$net" \
            --b cat "$list" "&&" =durable-write "$extract" "$dir/copy"
    fi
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
        echo "Growth of the median time from 100 MB to 1 GiB (10.7 times the data):"
        echo
        echo "| program | 1 GiB / 100 MB | target |"
        echo "|---|---|---|"
    } >> "$work/table"
    for p in teblon mirask vardus korven; do
        read -r growth verdict < <(awk -v a="${seconds[100M/$p]}" -v b="${seconds[1G/$p]}" -v g="$growth_limit" \
            'BEGIN { printf "%.1f %s\n", b / a, b / a <= g ? "met" : "not" }')
        [ "$verdict" = met ] || { missed=$((missed + 1)); verdict="not met"; }
        echo "| $p | $growth | $growth_limit ($verdict) |" >> "$work/table"
    done
fi
{
    echo
    echo "Many steps in one run (\`bench/chain.sh\`):"
    echo
    bench/chain.sh "$build"
} >> "$work/table"
echo >> "$work/table"
echo "Rows short of their target: $missed." >> "$work/table"
cat bench/bounds.md >> "$work/table"
cp "$work/table" "$out"
cat "$out"
