#!/usr/bin/env bash
# Refuses a test build in which a test program registered no test. The programs' tests are
# listed by running each program; a listing that found nothing would leave all of that
# program's tests out of the run unseen, and the run would pass with fewer tests.
# Usage: check-test-list.sh BUILD_FOLDER (the programs are the vantrel_*_tests in its bin/).
set -euo pipefail

build=${1:?usage: check-test-list.sh BUILD_FOLDER}
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, sys

programs = sorted(name for name in os.listdir(sys.argv[1])
                  if name.startswith("vantrel_") and name.endswith("_tests"))
registered = {}
for test in json.load(sys.stdin)["tests"]:
    program = os.path.basename(test.get("command", [""])[0])
    registered[program] = registered.get(program, 0) + 1
if not programs:
    sys.exit(f"no test program in {sys.argv[1]}")
missing = [name for name in programs if not registered.get(name)]
for name in missing:
    print(f"{name} registered no test: its tests were not listed", file=sys.stderr)
sys.exit(1 if missing else 0)
' "$build/bin"
