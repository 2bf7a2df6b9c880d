#!/bin/sh
# Plays the interactive benchmark's sessions (every simulation command on
# each of its models) against two server binaries and compares their
# answers byte for byte: a change for speed must not change an answer.
#
#   bench/compare_sessions.sh BENCH_DIR OLD_SERVER NEW_SERVER
#
# BENCH_DIR holds interactive_bench; the sessions go to a temporary
# directory.  Exit status 0 when every answer is the same.
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 BENCH_DIR OLD_SERVER NEW_SERVER" >&2
    exit 2
fi
bench=$1
old=$2
new=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
INTERACTIVE_BENCH_SESSIONS=$dir "$bench/interactive_bench"
status=0
for session in "$dir"/*.in; do
    name=$(basename "$session" .in)
    "$old" < "$session" > "$dir/$name.old"
    "$new" < "$session" > "$dir/$name.new"
    if cmp -s "$dir/$name.old" "$dir/$name.new"; then
        echo "same      $name ($(wc -c < "$dir/$name.new") bytes)"
    else
        echo "DIFFERENT $name"
        status=1
    fi
done
exit $status
