#!/usr/bin/env bash
# Runs the engine over the scalable model families for growing N: each
# query kind (the family's safety query as A[], `A[] not deadlock`, the
# family's leads-to property), default options (breadth-first search), one
# process per run (bench/family_stats.cpp: the engine's verifier, read
# from its statistics).  Prints per run N, the query, the verdict letter,
# the states stored (passed/waiting set when the search ends) and explored
# (taken from the waiting list), the most zones one store held and the
# zones per discrete state there, the processor seconds of the check and
# the peak resident memory of the whole process.
#
#   bench/run_families.sh [FAMILY...]      default: fischer csmacd fddi train-gate
#
# Environment: BUILD_DIR (default build-release), JOBS (build jobs, default
# 4), STATS (a family_stats program to run instead of building one), MAX_SECONDS (time limit of one run, default 300; a family stops a
# query at its first run over half of it), QUERIES (default "safety
# deadlock leads-to"; "robust" adds the family's A[]* query, whose own
# store reports no stored or explored count), TRACE=1 (the option "trace 1"), SIZES_fischer,
# SIZES_csmacd, SIZES_fddi, SIZES_train_gate, SIZES_fischer_unsafe (lists
# of N).
#
# Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-release}
max_seconds=${MAX_SECONDS:-300}
families=("$@")
if [ ${#families[@]} -eq 0 ]; then
    families=(fischer csmacd fddi train-gate)
fi

stats=${STATS:-}
if [ -z "$stats" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF -DVESKAR_BENCH=ON >/dev/null
    cmake --build "$build" -j "${JOBS:-4}" --target family_stats >/dev/null
    stats="$build/bench/family_stats"
fi

default_sizes() {
    case "$1" in
        fischer|fischer-unsafe) echo "2 3 4 5 6 7 8 9 10 11 12" ;;
        csmacd) echo "2 3 4 5 6 7 8 9 10 11 12" ;;
        fddi) echo "2 4 6 8 10 15 20 30 40 50" ;;
        train-gate) echo "2 3 4 5 6 7 8 9 10" ;;
        *) echo "2 3 4 5" ;;
    esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

trace=()
if [ "${TRACE:-0}" = 1 ]; then
    trace=(--trace)
fi

printf '%-15s %4s %-9s %-7s %10s %10s %9s %8s %9s %9s\n' family N query verdict stored explored \
    zones "z/state" seconds "RSS(MB)"
for family in "${families[@]}"; do
    var="SIZES_${family//-/_}"
    sizes=${!var:-$(default_sizes "$family")}
    for query in ${QUERIES:-safety deadlock leads-to}; do
        for n in $sizes; do
            status=0
            /usr/bin/time -f '%M' -o "$work/time" \
                timeout "$max_seconds" "$stats" "${trace[@]}" "$family" "$n" "$query" \
                > "$work/out" 2> "$work/err" || status=$?
            rss_kb=$(tail -n 1 "$work/time")
            verdict=- stored=- explored=- seconds=- zones=- discrete=- per=-
            if [ "$status" -eq 0 ]; then
                read -r verdict stored explored seconds zones discrete < "$work/out"
                per=$(awk -v z="$zones" -v d="$discrete" 'BEGIN { printf "%.2f", (d > 0 ? z / d : 0) }')
            elif [ "$status" -eq 124 ]; then
                verdict="timeout" seconds=">$max_seconds"
            else
                verdict="exit $status: $(head -n 1 "$work/err")"
            fi
            printf '%-15s %4s %-9s %-7s %10s %10s %9s %8s %9s %9s\n' "$family" "$n" "$query" \
                "$verdict" "$stored" "$explored" "$zones" "$per" "$seconds" "$((rss_kb / 1024))"
            if [ "$status" -ne 0 ]; then
                break
            fi
            if awk -v s="$seconds" -v m="$max_seconds" 'BEGIN { exit !(s * 2 > m) }'; then
                # The next size would not finish in time.
                break
            fi
        done
    done
done
