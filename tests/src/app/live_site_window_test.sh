#!/usr/bin/env bash
# Live mode without yt-dlp, in a real window on a virtual display: the program falls back to the
# site's web API, served by the recordings' loopback replay. The home feed arrives, a search typed
# into the search field is asked for and a clicked result opens its watch page with comments.
# Usage: live_site_window_test.sh <path to reko> <folder of the site recordings>
set -euo pipefail

reko=$1
recordings=$2
work=$(mktemp -d)
replay_pid=
cleanup() {
    [ -n "$replay_pid" ] && kill "$replay_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$work/bin"

python3 "$recordings/replay.py" 0 --dir "$recordings" --log "$work/requests.jsonl" \
    --route trending=trending-3.json 2>"$work/replay.err" &
replay_pid=$!
for _ in $(seq 100); do
    grep -q "http://127.0.0.1:" "$work/replay.err" 2>/dev/null && break
    sleep 0.1
done
site=$(grep -o "http://127.0.0.1:[0-9]*" "$work/replay.err" | head -1)
[ -n "$site" ] || { echo "the replay server did not start" >&2; cat "$work/replay.err" >&2; exit 1; }

# Nothing but the replay answers: images and community services point at a closed port, and
# the program's PATH holds no yt-dlp.
export MAVO_REKO_SITE_URL=$site MAVO_REKO_IMAGES_URL=http://127.0.0.1:1 MAVO_REKO_SPONSORBLOCK_URL=http://127.0.0.1:1
export MAVO_REKO_DEARROW_URL=http://127.0.0.1:1 MAVO_REKO_DISLIKES_URL=http://127.0.0.1:1 MAVO_REKO_INVIDIOUS=http://127.0.0.1:1
export REKO_BIN=$reko WORK=$work

REKO_TEST_SCREEN=1280x800x24 "$REKO_WITH_DISPLAY" bash -c '
    set -euo pipefail
    env PATH="$WORK/bin" "$REKO_BIN" &
    pid=$!
    trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
    # Waits until the replay has served a request whose log line matches.
    served() {
        local deadline=$((SECONDS + 60))
        until grep -q "$1" "$WORK/requests.jsonl" 2>/dev/null; do
            if [ $SECONDS -ge $deadline ]; then echo "never asked: $1" >&2; exit 1; fi
            sleep 0.2
        done
    }
    timeout 60 xdotool search --sync --onlyvisible --class "^reko$" >/dev/null
    served "\"fixture\": \"search-filtered-1.json\""   # the composed home feed
    sleep 1
    xdotool mousemove 340 32 click 1
    xdotool type --delay 50 "test"
    xdotool key Return
    served "\"query\": \"test\""
    served "\"fixture\": \"search-1.json\""
    sleep 2
    xdotool mousemove 295 205 click 1     # the first result
    served "\"fixture\": \"next-1.json\""
    served "\"fixture\": \"comments-1.json\""
    sleep 1
    import -window root "$WORK/watch.png"
    colours=$(convert "$WORK/watch.png" -format %k info:)
    [ "$colours" -gt 64 ] || { echo "the watch page stayed blank ($colours colours)" >&2; exit 1; }
    echo "watch page shows $colours colours"
'
