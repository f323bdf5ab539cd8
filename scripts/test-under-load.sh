#!/bin/bash
# The whole suite while the machine is busy: a CPU load of the machine's size (stress-ng, one
# worker per CPU) runs beside `make test` for its whole length and ends with it. The suite must
# pass so; it is how start-up, end-to-end and thread timing faults that a quiet machine hides show.
# Arguments are those of scripts/run-tests.sh.
set -u
command -v stress-ng >/dev/null || { echo "test-under-load: stress-ng is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
stress-ng --cpu 0 --timeout 4h >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT INT TERM
bash scripts/run-tests.sh "$@"
