#!/usr/bin/env bash
# Refuses a C++ file that the repository's .clang-format would change: prints clang-format's
# "file:line:column: error: code should be clang-formatted" for each place and fails.
# Usage: check-format.sh [ROOT]  (default: the repository); build folders are skipped.
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is missing: run scripts/install-deps.sh" >&2
    exit 1
fi
places=$(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
    xargs -0 clang-format --style=file --dry-run -Werror 2>&1 | grep -E '^[^ ].*: error: ' || true)
[ -z "$places" ] && exit 0
echo "$places" | sed "s|^\./||"
exit 1
