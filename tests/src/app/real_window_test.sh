#!/usr/bin/env bash
# Starts the real program on a virtual display, waits for its window and checks that what it
# shows is a picture, not a blank screen. Usage: real_window_test.sh <path to reko>
set -euo pipefail

reko=$1
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# The program's files go to a private folder; the offline window makes no requests.
export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
export REKO_BIN=$reko SHOT=$work/shot.png
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME"

REKO_TEST_SCREEN=1280x800x24 "$REKO_WITH_DISPLAY" bash -c '
    set -euo pipefail
    "$REKO_BIN" --route home &
    pid=$!
    trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
    timeout 60 xdotool search --sync --onlyvisible --class "^reko$" >/dev/null
    # The window may be mapped before its first frame is presented: look again until the
    # screen holds a picture or the deadline passes.
    deadline=$((SECONDS + 60))
    while :; do
        import -window root "$SHOT"
        colours=$(convert "$SHOT" -format %k info:)
        if [ "$colours" -gt 64 ]; then
            echo "window shows $colours colours"
            exit 0
        fi
        if [ $SECONDS -ge $deadline ]; then
            echo "the screen stayed blank ($colours colours)" >&2
            exit 1
        fi
        sleep 0.2
    done
'
