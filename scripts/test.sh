#!/usr/bin/env bash
# Installs what is missing, checks the shape of the tree (includes only downwards across the
# layers, every file formatted), builds the test configuration (sanitizers on), refuses a build
# in which a test program registered no test, and runs the suite.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/test"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-includes.sh" "$root"
bash "$root/scripts/check-format.sh" "$root"

# The build lists each test program's tests by running it, in the environment the tests get.
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$build/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
cmake -S "$root" -B "$build" -G Ninja -DVANTREL_TESTS=ON -DVANTREL_SANITIZE=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build "$build"
bash "$root/scripts/check-test-list.sh" "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
