#!/bin/bash
# The whole suite while the machine is busy: stress-ng runs twice as many CPU workers as the machine
# has cores, and four memory workers that together hold a quarter of its memory, beside
# scripts/run-tests.sh for its whole length. The load starts with the suite and ends with it on
# every way out (the suite ends, fails, or this script is interrupted or terminated). The suite must
# pass so: a test that waits for what the program did passes however slow the machine is, a test
# that counts on this machine's speed fails here.
# Arguments are those of scripts/run-tests.sh (and KTV_TEST_PASSES picks its passes).
set -u
cd "$(dirname "$0")/.."
command -v stress-ng >/dev/null || { echo "test-under-load: stress-ng is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

cpu_workers=$(( 2 * $(nproc) ))
vm_workers=4
# stress-ng shares --vm-bytes among its memory workers; --vm-keep keeps the pages mapped.
memory_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
vm_kib=$(( memory_kib / 4 ))

load=
suite=
stop() {  # ends the load and the suite (each in a process group of its own) and waits for them
  trap - EXIT INT TERM HUP
  if [ -n "$suite" ] && kill -0 "$suite" 2>/dev/null; then
    kill -TERM -- "-$suite" 2>/dev/null
    wait "$suite" 2>/dev/null
  fi
  if [ -n "$load" ]; then
    kill -TERM -- "-$load" 2>/dev/null
    wait "$load" 2>/dev/null
    # stress-ng ends its workers on TERM; any that outlived it go now.
    kill -KILL -- "-$load" 2>/dev/null
  fi
}
trap stop EXIT
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap 'stop; exit 129' HUP

# setsid: the load gets a process group of its own, so one signal ends all its workers. The time-out
# only stands for a script killed without the chance to end it (SIGKILL).
setsid stress-ng --cpu "$cpu_workers" --vm "$vm_workers" --vm-bytes "${vm_kib}k" --vm-keep --timeout 6h \
  >/dev/null 2>&1 &
load=$!
echo "test-under-load: $cpu_workers CPU workers, $vm_workers memory workers holding $(( vm_kib / 1024 )) MiB" >&2

# The suite runs in the background so that a signal to this script is handled at once (a shell
# waits for a foreground command before it runs its traps).
setsid bash scripts/run-tests.sh "$@" &
suite=$!
wait "$suite"
status=$?
suite=
stop
exit "$status"
