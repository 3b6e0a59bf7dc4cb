#!/usr/bin/env bash
# Installs what is missing, builds Vantrel in release mode and starts it.
set -euo pipefail

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Vantrel needs a graphical display, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release"
exec "$root/build/release/bin/vantrel" "$@"
