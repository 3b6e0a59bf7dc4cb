#!/usr/bin/env bash
# ThreadSanitizer build of the platform, engine and image library layers with their tests, run
# by hand before landing a change to run control or other threaded code (not part of CI: it
# takes a build of its own). Arguments go to ctest, e.g. "-R RunControl --repeat until-fail:20".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/tsan"
bash "$root/scripts/install-deps.sh"
flags="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DVANTREL_TESTS=ON -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null
cmake --build "$build" --target vantrel_platform_tests vantrel_engine_tests vantrel_imaging_tests

# The system libraries (Qt, FFmpeg, glib) are not instrumented: their own locking is invisible
# to the sanitizer, so reports that start inside them are suppressed. Impossible allocations
# answer nil as the tests expect; a child forked to run a peer tool only execs it.
export TSAN_OPTIONS="suppressions=$root/tests/support/tsan.supp halt_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0 allocator_may_return_null=1 die_after_fork=0"
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$build/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$build"
ctest --output-on-failure -j "$(( $(nproc) > 3 ? 3 : $(nproc) ))" -L '^(platform|engine|imaging)$' "$@"
