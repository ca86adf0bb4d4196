#!/usr/bin/env bash
# With no window system to reach, reko ends with status 1 and one sentence on standard error, not
# the launch error's internal form. Usage: no_display_test.sh <path to reko>
set -euo pipefail

reko=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

status=0
"$reko" --route home >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || { echo "FAIL: status $status"; cat "$work/err"; exit 1; }
last=$(tail -n 1 "$work/err")
expected='Error: no window system could be reached (is DISPLAY or WAYLAND_DISPLAY set?)'
[ "$last" = "$expected" ] || { echo "FAIL: last line: $last"; exit 1; }
echo ok
