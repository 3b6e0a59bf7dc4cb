#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs one of them for a while:
#   scripts/fuzz.sh NAME SECONDS        (NAME is a file name of tests/fuzz/ without .cpp)
# New inputs go to build/fuzz/corpus/NAME (the committed seeds are read, never written); a
# crash leaves its input in build/fuzz/crashes/NAME. Copy such an input to
# tests/fuzz/crashes/NAME/, named after its fault, so the test build replays it from then on.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 NAME SECONDS" >&2
    exit 2
fi
name=$1
seconds=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ ! -f "$root/tests/fuzz/$name.cpp" ]; then
    echo "no fuzz target $name; there are:" $(cd "$root/tests/fuzz" && ls *.cpp | grep -v replay_main | sed 's/\.cpp$//') >&2
    exit 2
fi

bash "$root/scripts/install-deps.sh"
# The fuzzing compiler is needed only here, not by the build or the tests.
missing=()
for package in clang-14 libclang-rt-14-dev; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=()
    [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
    echo "Installing: ${missing[*]}"
    "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 -qq update >/dev/null
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 -qq install -y \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

build="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DVANTREL_FUZZ=ON \
    -DVANTREL_SANITIZE=ON >/dev/null
cmake --build "$build" --target "fuzz_$name" -j "${FUZZ_JOBS:-3}"

corpus="$build/corpus/$name"
crashes="$build/crashes/$name"
mkdir -p "$corpus" "$crashes"
seeds=()
[ -d "$root/tests/fuzz/corpus/$name" ] && seeds+=("$root/tests/fuzz/corpus/$name")
[ -d "$root/tests/fuzz/crashes/$name" ] && seeds+=("$root/tests/fuzz/crashes/$name")

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The suite's list of what system libraries keep for the life of the process (fontconfig, Qt).
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp"
"$build/bin/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}"
