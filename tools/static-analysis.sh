#!/usr/bin/env bash
# Static analysis of src/: clang-tidy with the checks of .clang-tidy, then
# cppcheck (warning, performance, portability) with the suppressions of
# tools/cppcheck-suppressions.txt.  Generated parser files and tests are
# left out.  Exits 1 when either reports a finding.
#
#   tools/static-analysis.sh BUILD_DIR [JOBS]
#
# BUILD_DIR is a configured build (it exports compile_commands.json); the
# parser's generated headers are made first.  JOBS defaults to 3.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [JOBS]" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
jobs="${2:-3}"
tidy="$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)"
if [ -z "$tidy" ] || ! command -v cppcheck > /dev/null; then
    echo "needs run-clang-tidy (clang-tidy 14) and cppcheck" >&2
    exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "$build/compile_commands.json is missing: configure the build first" >&2
    exit 2
fi
cmake --build "$build" --target veskar_parser > /dev/null

# The sources of src/ only, from the build's database.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$build/compile_commands.json" "$root/src/" "$work/compile_commands.json" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
kept = [e for e in entries if e["file"].startswith(sys.argv[2])]
json.dump(kept, open(sys.argv[3], "w"), indent=1)
print(f"{len(kept)} files of src/")
PY

status=0
echo "== clang-tidy"
"$tidy" -p "$work" -j "$jobs" -quiet -header-filter "^$root/src/" > "$work/tidy.log" 2>&1 || true
# Each finding once (a header's is reported by every file that includes it).
sed 's/\x1b\[[0-9;]*m//g' "$work/tidy.log" |
    grep -E '^/.*: (warning|error): ' | sort -u > "$work/tidy.txt" || true
if [ -s "$work/tidy.txt" ]; then
    sed "s|^$root/||" "$work/tidy.txt"
    echo "clang-tidy: $(wc -l < "$work/tidy.txt") findings"
    status=1
else
    echo "clang-tidy: clean"
fi

echo "== cppcheck"
if cppcheck --project="$work/compile_commands.json" --enable=warning,performance,portability \
        --inline-suppr --suppressions-list="$root/tools/cppcheck-suppressions.txt" \
        -j "$jobs" --quiet --error-exitcode=1 \
        --template='{file}:{line}:{column}: {severity}: {message} [{id}]'; then
    echo "cppcheck: clean"
else
    status=1
fi
exit "$status"
