#!/usr/bin/env bash
# Runs a command with an X display: the current one when DISPLAY is set, otherwise a private Xvfb
# (with GLX on Mesa's software renderer) that is stopped when the command ends.
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi

# The server picks a free display number itself and writes it to the file once it listens, so
# runs started at the same moment (other checkouts, CI jobs) never share one server.
number_file=$(mktemp)
# A stock server, but for -noreset: many programs and tools (xdotool, ffmpeg's grabber) come and go on
# this display, and a server resets itself whenever its last client leaves, closing the connections
# still being set up; the tools do not wait for a display that is resetting.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -maxclients 512 -nolisten tcp \
  3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 1 200); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
number=$(head -n 1 "$number_file")
: "${number:?Xvfb did not start}"
export DISPLAY=":$number"
echo "Running on the private display :$number" >&2
"$@"
