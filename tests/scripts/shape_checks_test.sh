#!/usr/bin/env bash
# The shape checks on scratch trees: check-includes.sh refuses each upward include with its
# file and line and lets the allowed ones pass; check-format.sh refuses an unformatted file;
# check-test-list.sh refuses a build in which a test program registered no test.
set -uo pipefail

scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

Put() { # path, lines...
    mkdir -p "$scratch/$(dirname "$1")"
    local path=$1
    shift
    printf '%s\n' "$@" >"$scratch/$path"
}
Expect() { # what, expected, actual
    if [ "$2" != "$3" ]; then
        printf 'FAILED: %s\nexpected:\n%s\nactual:\n%s\n' "$1" "$2" "$3"
        status=1
    fi
}

# Allowed: downwards, the imaging layer's one controls header, the engine's tests opening windows;
# in the image library downwards by folder, among the components both ways, PSD's layers, and
# anything from its tests.
Put platform/rtl/A.h '#pragma once' '#include <string>'
Put engine/E.cpp '#include "engine/E.h"' '#include "platform/rtl/A.h"' '#include <QImage>'
Put controls/C.cpp '#include "platform/rtl/A.h"'
Put audioeditor/W.cpp '#include "engine/E.h"'
Put imaging/view/V.cpp '#include "controls/VCLUtils.h"' '#include "imaging/proc/P.h"' '#include "engine/E.h"'
Put imaging/codecs/K.cpp '#include "imaging/core/B.h"'
Put imaging/io/I.cpp '#include "imaging/codecs/K.h"' '#include "imaging/view/V.h"'
Put imaging/proc/P.cpp '#include "imaging/io/I.h"' '#include "imaging/view/V.h"'
Put imaging/codecs/iepsd.cpp '#include "imaging/view/ielayer.h"'
Put imaging/units.cpp '#include "imaging/proc/P.h"'
Put tests/imaging/core/k_test.cpp '#include "imaging/view/V.h"'
Put app/M.cpp '#include "audioeditor/W.h"' '#include "controls/C.h"' '#include "imaging/view/V.h"'
Put tests/engine/t.cpp '#include "engine/E.h"' '#include <QWidget>' '#include "support/TestSupport.h"'
out=$(bash "$scripts/check-includes.sh" "$scratch")
Expect "a tree that keeps the layers passes" "0:" "$?:$out"

# Refused, each with its file and line.
Put engine/Up.cpp '// a comment' '#include "app/p_main.h"' '#include <QWidget>' '#include "controls/RzPanel.h"'
Put controls/Up.h '#pragma once' '#include "engine/FFEncode.h"'
Put platform/Up.cpp '#include "engine/FFLog.h"'
Put imaging/io/Up.cpp '#include "controls/RzPanel.h"'
Put imaging/core/Up.cpp '#include "imaging/codecs/tiffilt.h"'
Put imaging/codecs/Up.cpp '#include "imaging/io/zazodedio.h"' '#include "imaging/proc/P.h"' \
    '#include "imaging/view/ielayer.h"' '#include "imaging/units.h"'
Put audioeditor/Up.cpp '#include "controls/RzPanel.h"'
Put tests/controls/up_test.cpp '#include "engine/FFLog.h"'
out=$(bash "$scripts/check-includes.sh" "$scratch")
rc=$?
Expect "upward includes fail" 1 "$rc"
Expect "upward includes are listed" 'audioeditor/Up.cpp:1: audioeditor includes "controls/RzPanel.h" of controls
controls/Up.h:2: controls includes "engine/FFEncode.h" of engine
engine/Up.cpp:2: engine includes "app/p_main.h" of app
engine/Up.cpp:3: engine includes the Qt widget header <QWidget>
engine/Up.cpp:4: engine includes "controls/RzPanel.h" of controls
imaging/codecs/Up.cpp:1: imaging/codecs includes "imaging/io/zazodedio.h"
imaging/codecs/Up.cpp:2: imaging/codecs includes "imaging/proc/P.h"
imaging/codecs/Up.cpp:3: imaging/codecs includes "imaging/view/ielayer.h"
imaging/codecs/Up.cpp:4: imaging/codecs includes "imaging/units.h"
imaging/core/Up.cpp:1: imaging/core includes "imaging/codecs/tiffilt.h"
imaging/io/Up.cpp:1: imaging includes "controls/RzPanel.h" of controls
platform/Up.cpp:1: platform includes "engine/FFLog.h" of engine
tests/controls/up_test.cpp:1: controls includes "engine/FFLog.h" of engine' "$out"

# Formatting: a formatted file passes, an unformatted one is refused at its line.
cp "$scripts/../.clang-format" "$scratch/"
rm -rf "$scratch"/{platform,engine,controls,audioeditor,imaging,app,tests}
Put engine/Good.cpp 'int Twice(int x) {' '    return 2 * x;' '}'
out=$(bash "$scripts/check-format.sh" "$scratch")
Expect "a formatted tree passes" "0:" "$?:$out"
Put engine/Bad.cpp 'int Twice(int x) {' '    return 2 * x;' '}' 'int  Thrice(int x) { return 3*x; }'
out=$(bash "$scripts/check-format.sh" "$scratch")
rc=$?
Expect "an unformatted file fails" 1 "$rc"
Expect "the unformatted file is named at its line" "engine/Bad.cpp:4" "$(echo "$out" | head -1 | cut -d: -f1,2)"

# The test list: a test program that registered no test is refused by name, a build whose every
# program registered its tests passes.
build="$scratch/build"
Put build/bin/vantrel_a_tests ''
Put build/bin/vantrel_b_tests ''
Put build/CTestTestfile.cmake "add_test(A.One \"$build/bin/vantrel_a_tests\" --gtest_filter=A.One)"
out=$(bash "$scripts/check-test-list.sh" "$build" 2>&1)
rc=$?
Expect "a program without tests fails" 1 "$rc"
Expect "the program without tests is named" "vantrel_b_tests registered no test: its tests were not listed" "$out"
echo "add_test(B.One \"$build/bin/vantrel_b_tests\" --gtest_filter=B.One)" >>"$build/CTestTestfile.cmake"
out=$(bash "$scripts/check-test-list.sh" "$build" 2>&1)
Expect "a build whose programs all registered tests passes" "0:" "$?:$out"

[ $status -eq 0 ] && echo "shape checks: all cases passed"
exit $status
