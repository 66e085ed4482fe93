#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the project's own
# sources below the Qt view: model, db, util, analyses, objectid, filters,
# services, app (without app/qt), cli and tools, with the findings in their
# own headers. Every finding is an error.
#
#   scripts/check-tidy.sh [BUILD_DIR] [FILE...]
#
# BUILD_DIR (default build/) must be configured: the check compiles each file
# as its compile_commands.json says. FILEs (paths in the repository) narrow
# the check to those files. It takes the sources git tracks when it runs, so
# new files in these folders are checked without being named here; a tracked
# source that no target compiles is named and skipped. CLANG_TIDY picks the
# program (default clang-tidy-14); KESTRANE_TIDY_JOBS how many run at once
# (default: the number of processors).
set -euo pipefail

readonly PROG=check-tidy
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}
readonly JOBS=${KESTRANE_TIDY_JOBS:-$(nproc)}
# The folders of the checked sources, and the project's headers whose
# findings count (app/qt/ is the Qt view: left out).
readonly SOURCES_RE='^((model|db|util|analyses|objectid|filters|services|cli|tools)/.*|app/[^/]+)\.cpp$'
readonly HEADERS_RE='(model|db|util|analyses|objectid|filters|services|cli|tools)/.*|app/[^/]+'

die() {
    echo "$PROG: $*" >&2
    exit 1
}

build_dir=${1:-$REPO/build}
[[ $# -gt 0 ]] && shift
[[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
readonly DB=$build_dir/compile_commands.json

command -v "$CLANG_TIDY" >/dev/null || die "$CLANG_TIDY not found (install clang-tidy-14)"
command -v python3 >/dev/null || die "python3 not found"
[[ -f $DB ]] || die "$DB not found: configure first (cmake -S . -B $build_dir -G Ninja)"
cd "$REPO"
git rev-parse --git-dir >/dev/null 2>&1 || die "$REPO is not a git checkout: the check takes the tracked files"

if [[ $# -gt 0 ]]; then
    wanted=$(printf '%s\n' "$@")
else
    wanted=$(git ls-files -- '*.cpp' | grep -E "$SOURCES_RE" || true)
fi
[[ -n $wanted ]] || die "no sources to check"

# The wanted files that the compilation database compiles; the others on stderr.
files=$(python3 - "$DB" "$REPO" "$wanted" <<'EOF'
import json, os, sys
db, repo, wanted = sys.argv[1], sys.argv[2], sys.argv[3].split("\n")
compiled = set()
for entry in json.load(open(db)):
    compiled.add(os.path.normpath(os.path.join(entry["directory"], entry["file"])))
for name in wanted:
    path = os.path.normpath(os.path.join(repo, name))
    if path in compiled:
        print(path)
    else:
        print(f"check-tidy: {name}: no target compiles it; skipped", file=sys.stderr)
EOF
)
[[ -n $files ]] || die "none of the sources is in $DB"

# The repository's path as a literal inside the header filter.
repo_re=$(sed 's/[][\.^$*+?(){}|]/\\&/g' <<<"$REPO")
header_filter="^$repo_re/($HEADERS_RE)\\.h$"

count=$(wc -l <<<"$files")
say_start=$SECONDS
echo "$PROG: $CLANG_TIDY over $count files, $JOBS at a time"
# Each file's findings are printed together, and only for a file that has some.
# -Wno-unknown-warning-option: the build's GCC-only warning options mean nothing
# to clang.
rc=0
tr '\n' '\0' <<<"$files" | xargs -0 -n 1 -P "$JOBS" bash -c '
    out=$("$0" -p "$1" --quiet --header-filter="$2" --extra-arg=-Wno-unknown-warning-option "$3" 2>&1) && exit 0
    printf "%s\n" "$out" | grep -v -E "^[0-9]+ (warnings?|errors?)( and [0-9]+ (warnings?|errors?))? generated\.$"
    exit 1
' "$CLANG_TIDY" "$build_dir" "$header_filter" || rc=$?
elapsed=$((SECONDS - say_start))
if ((rc != 0)); then
    echo "$PROG: clang-tidy found problems (above) in ${elapsed}s" >&2
    exit 1
fi
echo "$PROG: no findings in $count files (${elapsed}s)"
