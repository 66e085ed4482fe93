#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer
# and UBSan in BUILD/fuzz, and runs them.
#
#   scripts/fuzz.sh --corpus                 # each target over its corpus (seconds)
#   scripts/fuzz.sh [--merge] [SECONDS] [TARGET...]
#
# --corpus is the check that scripts/test.sh runs: the tests of BUILD/fuzz,
# each running its target over the seeds in fuzz/corpus/TARGET and a fixed
# number of inputs mutated from them.
#
# Otherwise each TARGET (default: all) fuzzes for SECONDS (default 60), one
# after the other. The inputs it finds go to BUILD/fuzz/grown/TARGET, not into
# the tree, and the next run starts from them as well. With --merge, those of
# them that reach code the tree's corpus does not are added to
# fuzz/corpus/TARGET at the end (review them before committing). An input
# that crashes a target or breaks one of its properties is written to
# BUILD/fuzz/crashes/TARGET/ and named; the command exits 1 then.
#
# BUILD is KESTRANE_BUILD_DIR (default build/); CLANGXX picks the compiler
# (default clang++-14, else clang++). Debian: clang-14 and libclang-rt-14-dev.
set -euo pipefail

readonly PROG=fuzz
readonly REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly BUILD_DIR=${KESTRANE_BUILD_DIR:-$REPO/build}
readonly build=$BUILD_DIR/fuzz

die() {
    echo "$PROG: $*" >&2
    exit 1
}

usage() {
    echo "usage: $PROG --corpus | $PROG [--merge] [SECONDS] [TARGET...]" >&2
    exit 2
}

corpus=0
merge=0
seconds=60
wanted=()
while (($# > 0)); do
    case $1 in
        --corpus) corpus=1 ;;
        --merge) merge=1 ;;
        -*) usage ;;
        *)
            if [[ $1 =~ ^[0-9]+$ ]] && ((${#wanted[@]} == 0)); then
                seconds=$1
            else
                wanted+=("$1")
            fi
            ;;
    esac
    shift
done
((corpus && (merge || ${#wanted[@]} > 0))) && usage
((seconds > 0)) || die "SECONDS must be at least 1"

compiler=${CLANGXX:-}
if [[ -z $compiler ]]; then
    for candidate in clang++-14 clang++; do
        command -v "$candidate" >/dev/null && compiler=$candidate && break
    done
fi
if [[ -z $compiler ]] || ! command -v "$compiler" >/dev/null; then
    die "no clang++ found (Debian: apt install clang-14 libclang-rt-14-dev), or set CLANGXX"
fi

echo "$PROG: building the fuzz targets with $compiler in $build"
# -O1 with the sanitizers, as libFuzzer's own documentation builds, for
# inputs fast enough to find something in seconds.
cmake -S "$REPO" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DKESTRANE_FUZZ=ON \
    -DKESTRANE_GUI=OFF -DKESTRANE_WERROR=ON "-DCMAKE_CXX_FLAGS=-O1 -g" >/dev/null ||
    die "cmake could not configure $build"
cmake --build "$build" --target fuzz/all -- -j"$(nproc)" || die "the fuzz build failed"

# A report ends the target with a status of its own; leaks count.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if ((corpus)); then
    echo "$PROG: running each fuzz target over its corpus"
    ctest --test-dir "$build/fuzz" --output-on-failure -j"$(nproc)" --timeout 600 ||
        die "a fuzz target failed on its corpus (above)"
    echo "$PROG: every fuzz target passed its corpus"
    exit 0
fi

# NAME, program and corpus folder of each target, as fuzz/CMakeLists.txt lists them.
declare -A programs=() corpora=()
names=()
while IFS=$'\t' read -r name program folder; do
    [[ -n $name ]] || continue
    names+=("$name")
    programs[$name]=$program
    corpora[$name]=$folder
done <"$build/fuzz/fuzz-targets.txt"
((${#wanted[@]} > 0)) || wanted=("${names[@]}")
for name in "${wanted[@]}"; do
    [[ -n ${programs[$name]-} ]] || die "no fuzz target $name (there are: ${names[*]})"
done

failed=()
for name in "${wanted[@]}"; do
    grown=$build/grown/$name
    crashes=$build/crashes/$name/
    mkdir -p "$grown" "$crashes"
    echo "$PROG: fuzzing $name for ${seconds}s (new inputs in $grown)"
    # The first folder takes what is found; the tree's corpus is only read.
    if ! "${programs[$name]}" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes" "$grown" "${corpora[$name]}"; then
        echo "$PROG: $name failed; the input that did it:" >&2
        find "$crashes" -type f -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2- >&2
        failed+=("$name")
        continue
    fi
    if ((merge)); then
        before=$(find "${corpora[$name]}" -type f | wc -l)
        "${programs[$name]}" -merge=1 -max_len=4096 -timeout=10 "${corpora[$name]}" "$grown" 2>/dev/null ||
            die "merging into ${corpora[$name]} failed"
        after=$(find "${corpora[$name]}" -type f | wc -l)
        echo "$PROG: merged $((after - before)) inputs into ${corpora[$name]}"
    fi
done
((${#failed[@]} == 0)) || die "failed: ${failed[*]}"
echo "$PROG: ${wanted[*]}: no failure in ${seconds}s each"
