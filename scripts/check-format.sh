#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted as the
# checked-in .clang-format says.
#
#   scripts/check-format.sh          # lists the files that are off; exit 1 if any
#   scripts/check-format.sh --fix    # formats them in place
#
# It takes the files git tracks when it runs (*.cpp, *.h), so new folders are
# checked without being named here. CLANG_FORMAT picks the program (default
# clang-format-14: another version formats some constructs differently).
set -euo pipefail

readonly PROG=check-format
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}

die() {
    echo "$PROG: $*" >&2
    exit 1
}

fix=0
case ${1-} in
    '') ;;
    --fix) fix=1 ;;
    *) echo "usage: $PROG [--fix]" >&2; exit 2 ;;
esac

command -v "$CLANG_FORMAT" >/dev/null || die "$CLANG_FORMAT not found (install clang-format-14)"
cd "$REPO"
git rev-parse --git-dir >/dev/null 2>&1 || die "$REPO is not a git checkout: the check takes the tracked files"

# Tracked files that a change in the worktree has not removed.
files=()
while IFS= read -r -d '' file; do
    [[ -f $file ]] && files+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
((${#files[@]} > 0)) || die "no tracked *.cpp or *.h files"

if ((fix)); then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" -i --style=file
    echo "$PROG: formatted ${#files[@]} files"
    exit 0
fi

# clang-format names each place it would change as "FILE:LINE:COL: warning:".
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 25 -P 2 "$CLANG_FORMAT" --dry-run --style=file 2>&1) ||
    die "$CLANG_FORMAT failed: $report"
off=()
while IFS= read -r file; do
    [[ -n $file ]] && off+=("$file")
done < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): .*/\1/p' <<<"$report" | sort -u)
if ((${#off[@]} > 0)); then
    echo "$PROG: ${#off[@]} of ${#files[@]} files are not formatted as .clang-format says:" >&2
    printf '  %s\n' "${off[@]}" >&2
    echo "$PROG: see the changes with '$CLANG_FORMAT FILE | diff -u FILE -', apply them with scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "$PROG: ${#files[@]} files formatted as .clang-format says"
