#!/usr/bin/env bash
# Refuses an #include that points upwards across the layers:
#   app -> audioeditor, controls, imaging -> engine -> platform; everything -> platform.
# Nothing includes app; controls never include engine; engine includes no Qt widget header;
# imaging may take controls/VCLUtils.h only from the controls, and imaging/core takes from the
# other imaging folders only the I/O parameter record's and the TIFF directory reader's headers.
# A layer's tests (tests/<layer>/) may include what the layer may, the layer itself and the
# shared test support; the engine's tests may open windows, and imaging/core's tests may use the
# other imaging folders.
# Usage: check-includes.sh [ROOT]  (default: the repository). Prints "file:line: include of X
# from Y" for each offence and fails when there is one.
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# The layers each layer may include, besides its own.
declare -A allowed=(
    [platform]=""
    [engine]="platform"
    [controls]="platform"
    [audioeditor]="engine platform"
    [imaging]="engine platform"
    [app]="audioeditor controls imaging engine platform"
)
# Single headers a layer may include from a layer it otherwise may not.
declare -A allowedHeaders=(
    [imaging]="controls/VCLUtils.h"
)
# What imaging/core may include from the other imaging folders: the I/O parameter record and the
# TIFF directory reader.
coreMayInclude="imaging/io/zazodedio_params.h imaging/codecs/tiffilt.h"

qtWidgets=$(pkg-config --variable=includedir Qt6Widgets 2>/dev/null || true)
[ -n "$qtWidgets" ] && qtWidgets="$qtWidgets/QtWidgets"

# The layer a path relative to the root belongs to ("" for none).
LayerOf() {
    local first=${1%%/*}
    case "$first" in
    platform | engine | controls | audioeditor | imaging | app) echo "$first" ;;
    *) echo "" ;;
    esac
}

Contains() { # list word
    local word
    for word in $1; do
        [ "$word" = "$2" ] && return 0
    done
    return 1
}

# Reports "file:line: text" and remembers the failure.
failed=0
Refuse() {
    echo "$1:$2: $3"
    failed=1
}

CheckFile() { # relative path, layer the file stands in, whether it is a test
    local file=$1 layer=$2 isTest=$3 number line target targetLayer
    while IFS= read -r line; do
        number=${line%%:*}
        line=${line#*:}
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
            targetLayer=$(LayerOf "$target")
            if [ -z "$targetLayer" ]; then
                [ "$isTest" = 0 ] && [[ $target == support/* || $target == tests/* ]] &&
                    Refuse "$file" "$number" "$layer includes the test code \"$target\""
                continue
            fi
            [ "$targetLayer" = "$layer" ] && {
                if [ "$layer" = imaging ] && [[ $file == imaging/core/* ]] &&
                    [[ $target != imaging/core/* ]] && ! Contains "$coreMayInclude" "$target"; then
                    Refuse "$file" "$number" "imaging/core includes \"$target\""
                fi
                continue
            }
            Contains "${allowed[$layer]}" "$targetLayer" && continue
            Contains "${allowedHeaders[$layer]:-}" "$target" && continue
            Refuse "$file" "$number" "$layer includes \"$target\" of $targetLayer"
        elif [ "$layer" = engine ] && [ "$isTest" = 0 ] && [ -n "$qtWidgets" ] &&
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(QtWidgets/)?([A-Za-z0-9_]+)\> ]]; then
            target=${BASH_REMATCH[2]}
            if [ -n "${BASH_REMATCH[1]}" ] || [ -e "$qtWidgets/$target" ]; then
                Refuse "$file" "$number" "engine includes the Qt widget header <$target>"
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$root/$file" || true)
}

cd "$root"
while IFS= read -r file; do
    case "$file" in
    tests/*)
        rest=${file#tests/}
        layer=$(LayerOf "$rest")
        [ -n "$layer" ] && CheckFile "$file" "$layer" 1
        ;;
    *)
        layer=$(LayerOf "$file")
        [ -n "$layer" ] && CheckFile "$file" "$layer" 0
        ;;
    esac
done < <(find platform engine controls audioeditor imaging app tests \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f 2>/dev/null | sort)

exit $failed
