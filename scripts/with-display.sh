#!/usr/bin/env bash
# Runs a command with an X display: the current one when DISPLAY is set, otherwise a private Xvfb
# (with GLX on Mesa's software renderer) that is stopped when the command ends.
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi

for n in $(seq 90 140); do
  [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || { display=":$n"; break; }
done
: "${display:?no free X display number}"

# +iglx: with many GL programs starting at once (a parallel test run), Mesa's client sometimes asks
# the server for its context record in the indirect form; without it Xvfb refuses that request.
Xvfb "$display" -screen 0 1920x1080x24 +extension GLX +iglx +extension RANDR -maxclients 512 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.05
done
export DISPLAY="$display"
"$@"
