#!/usr/bin/env bash
# Refuses an #include that points upwards across the layers:
#   app -> audioeditor, controls, imaging -> engine -> platform; everything -> platform.
# Nothing includes app; controls never include engine; engine includes no Qt widget header;
# imaging may take controls/VCLUtils.h only from the controls. Within imaging the folders stand
# in order, core <- codecs <- io, proc, view: a unit includes its own folder and those below it
# (core nothing above it, a codec neither the components nor the view, save PSD's layers).
# A layer's tests (tests/<layer>/) may include what the layer may, the layer itself and the
# shared test support; the engine's tests may open windows, and the image library's tests may
# use every imaging folder.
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
# The image library's folders from the bottom up: core (the container, metadata holders and free
# routines), codecs (every file format and the base they share), then the components: io stands
# on the codecs, proc and view on io, and the three attach to one another (a view creates its
# I/O and processing components, which work on it; the I/O component opens the processing
# unit's save dialog), so among them includes go both ways. The units beside the folders (the
# library's start-up table) stand above all of them.
declare -A imagingLevel=([core]=0 [codecs]=1 [io]=2 [proc]=2 [view]=2)
imagingTop=3
# Named exceptions, "unit=header": the PSD reader and writer carry a document's layers, which
# are the view's layer type.
imagingMayInclude="imaging/codecs/iepsd.cpp=imaging/view/ielayer.h
imaging/codecs/iepsd_write.cpp=imaging/view/ielayer.h"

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

# Sets level to that of the imaging folder a path under imaging/ lies in (no subshell: it runs
# for every include of the library).
ImagingLevel() {
    local rest=${1#imaging/}
    local folder=${rest%%/*}
    level=$imagingTop
    [ "$folder" != "$rest" ] && [ -n "${imagingLevel[$folder]:-}" ] && level=${imagingLevel[$folder]}
    return 0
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
    local file=$1 layer=$2 isTest=$3 number line target targetLayer level fileLevel
    ImagingLevel "$file"
    fileLevel=$level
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
                [ "$layer" = imaging ] && ImagingLevel "$target"
                if [ "$layer" = imaging ] && [ "$isTest" = 0 ] && [ "$level" -gt "$fileLevel" ] &&
                    ! Contains "$imagingMayInclude" "$file=$target"; then
                    Refuse "$file" "$number" "${file%/*} includes \"$target\""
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
