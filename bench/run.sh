#!/usr/bin/env bash
# Times every program against what it cannot beat, on generated nodelists of
# the sizes given, and writes docs/BENCHMARKS.md.
#   bench/run.sh [build directory] [sizes...]     sizes: 1M 100M 1G (the default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1M 100M 1G)
for tool in hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install hyperfine time" >&2; exit 1; }
done
for program in korven teblon mirask vardus bench/nodelist_gen; do
    [ -x "$build/$program" ] || { echo "build first: $build/$program is missing" >&2; exit 1; }
done
bin=$(cd "$build" && pwd)
work=$(mktemp -d "${BENCH_DIR:-/tmp}/nodelist-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${BENCH_OUT:-docs/BENCHMARKS.md}
mkdir -p "$(dirname "$out")"

bytes_of() {
    case $1 in
    1M) echo 1000000 ;;
    100M) echo 100000000 ;;
    1G) echo 1073741824 ;;
    *) echo "$1" ;;
    esac
}

# median seconds of one command from a hyperfine CSV export
median() { awk -F, 'NR == 2 { print $4 }' "$1"; }

runs_for() { case $1 in 1M) echo 30 ;; 1G) echo 5 ;; *) echo 10 ;; esac; }

peak_kib() {  # command... : the peak resident set of one run, in KiB
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    cat "$work/rss"
}

{
    echo "# Benchmarks"
    echo
    echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d): $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB memory, Linux $(uname -r)."
    echo "Page cache warm; medians of several runs (hyperfine); peak resident memory from /usr/bin/time."
    echo
    echo "| size | program | median s | baseline | baseline median s | ratio | peak RSS KiB |"
    echo "|---|---|---|---|---|---|---|"
} > "$work/table"

declare -A seconds
for size in "${sizes[@]}"; do
    dir=$work/$size
    mkdir -p "$dir/gen" "$dir/run" "$dir/copy"
    net=$("$bin/bench/nodelist_gen" "$dir/gen" "$(bytes_of "$size")")
    list=$dir/gen/nodelist.067
    diff=$dir/gen/nodediff.074
    cat "$list" "$diff" >/dev/null  # warm the page cache
    runs=$(runs_for "$size")
    # Commands that need no shell run without one (-N), their baseline too;
    # vardus needs its redirection, so it and its cat run through the shell.
    h() { hyperfine --style none --warmup 3 --runs "$runs" --export-csv "$@" >/dev/null; }

    h "$work/cat.csv" -N "cat '$list'"
    TAVO=$dir/gen h "$work/teblon.csv" -N "'$bin/teblon'"
    TAVO=$dir/gen h "$work/mirask.csv" -N "'$bin/mirask' $net"
    h "$work/cat_sh.csv" "cat < '$list'"
    h "$work/vardus.csv" "'$bin/vardus' ok < '$list'"
    h "$work/cp.csv" -N --prepare "rm -f '$dir/copy/new'" "sh -c \"cp '$list' '$dir/copy/new' && sync '$dir/copy/new'\""
    TAVO=$dir/run h "$work/korven.csv" -N --prepare "sh -c \"rm -f '$dir/run/'*; ln '$list' '$diff' '$dir/run/'\"" "'$bin/korven'"
    cmp "$dir/run/nodelist.074" "$dir/gen/expected.074"  # the timed runs were real ones

    rss_teblon=$(TAVO=$dir/gen peak_kib "$bin/teblon")
    rss_mirask=$(TAVO=$dir/gen peak_kib "$bin/mirask" "$net")
    rss_vardus=$(peak_kib sh -c "exec '$bin/vardus' ok < '$list'")
    rm -f "$dir/run/"*; ln "$list" "$diff" "$dir/run/"
    rss_korven=$(TAVO=$dir/run peak_kib "$bin/korven")
    for p in teblon mirask vardus korven; do seconds[$size/$p]=$(median "$work/$p.csv"); done
    cat_s=$(median "$work/cat.csv")
    cat_sh_s=$(median "$work/cat_sh.csv")
    cp_s=$(median "$work/cp.csv")
    row() {  # program baseline-name baseline-seconds rss
        awk -v s="$size" -v p="$1" -v t="${seconds[$size/$1]}" -v b="$2" -v bt="$3" -v r="$4" \
            'BEGIN { printf "| %s | %s | %.4f | %s | %.4f | %.2f | %s |\n", s, p, t, b, bt, t / bt, r }' >> "$work/table"
    }
    row teblon cat "$cat_s" "$rss_teblon"
    row mirask cat "$cat_s" "$rss_mirask"
    row vardus "cat <" "$cat_sh_s" "$rss_vardus"
    row korven "cp+sync" "$cp_s" "$rss_korven"
    rm -rf "$dir"
done

if [ -n "${seconds[100M/teblon]:-}" ] && [ -n "${seconds[1G/teblon]:-}" ]; then
    {
        echo
        echo "Growth of the median time from 100 MB to 1 GiB (10.7 times the data):"
        echo
        echo "| program | 1 GiB / 100 MB |"
        echo "|---|---|"
        for p in teblon mirask vardus korven; do
            awk -v p="$p" -v a="${seconds[100M/$p]}" -v b="${seconds[1G/$p]}" 'BEGIN { printf "| %s | %.1f |\n", p, b / a }'
        done
    } >> "$work/table"
fi
cat bench/bounds.md >> "$work/table"
cp "$work/table" "$out"
cat "$out"
