#!/usr/bin/env bash
# The diagnostic switches reach their modes through the real program: a scripted yt-dlp first on
# PATH, every service address on a closed loopback port. Usage: modes_binary_test.sh <path to reko>
set -euo pipefail

reko=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
for service in SITE IMAGES SPONSORBLOCK DEARROW DEARROW_THUMBNAILS DISLIKES DEMO_CLIP; do
    export "MAVO_REKO_${service}_URL=http://127.0.0.1:9"
done

mkdir -p "$work/bin"
cat > "$work/bin/yt-dlp" <<'SCRIPT'
#!/bin/sh
if [ "$1" = --version ]; then
    [ -f "$(dirname "$0")/broken" ] && exit 1
    echo 2024.08.06; exit 0
fi
for a in "$@"; do printf '%s\n' "$a"; done > "$(dirname "$0")/args"
echo '{"entries": []}'
SCRIPT
chmod +x "$work/bin/yt-dlp"
export PATH=$work/bin:$PATH

fail() { echo "FAIL: $*"; exit 1; }

# A search that parses to nothing ends with status 2 and says so on standard error.
status=0
"$reko" --probe-ytdlp=cats >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "--probe-ytdlp status $status"
grep -qx 'probe-ytdlp: searching the video site for "cats" …' "$work/out" || fail "search line: $(cat "$work/out")"
grep -qx 'probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.' "$work/err" || fail "empty line"
grep -qx 'ytsearch30:cats' "$work/bin/args" || fail "yt-dlp was asked: $(cat "$work/bin/args")"

# A report that cannot be written (a full device, a closed standard output) ends with an error
# line and status 1, never as a success and never with an abort.
for target in full closed; do
    status=0
    if [ "$target" = full ]; then
        "$reko" --probe-ytdlp=cats >/dev/full 2>"$work/err" || status=$?
        want='Error: "could not write to standard output: No space left on device"'
    else
        "$reko" --probe-ytdlp=cats >&- 2>"$work/err" || status=$?
        want='Error: "could not write to standard output: it is closed"'
    fi
    [ "$status" = 1 ] || fail "--probe-ytdlp to a $target output: status $status"
    tail -n 1 "$work/err" | grep -qxF "$want" || fail "$target output: $(cat "$work/err")"
done
# A reader that has closed the pipe: the same error line and status 1, not the signal's status 141.
python3 - "$reko" "$work/err" <<'PY' || fail "reader gone: $(cat "$work/err")"
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
with open(sys.argv[2], "wb") as err:
    status = subprocess.run([sys.argv[1], "--probe-ytdlp=cats"], stdout=write_end, stderr=err).returncode
lines = open(sys.argv[2]).read().splitlines()
sys.exit(0 if status == 1 and lines and lines[-1] == 'Error: "could not write to standard output: Broken pipe"' else 1)
PY
status=0
"$reko" --bench-scroll 0 >/dev/full 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "--bench-scroll to a full output: status $status"

# Without a working yt-dlp the engine probe ends at once with status 1, before any stream is sought.
touch "$work/bin/broken"
status=0
"$reko" --probe-engine >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "--probe-engine status $status"
tail -n 1 "$work/err" | grep -qx 'Error: "yt-dlp backend: yt-dlp --version failed"' || fail "engine error: $(cat "$work/err")"

# "--live-shots" as the last argument is no run: dispatch goes on to the benchmark.
"$reko" --bench-scroll 0 --live-shots >"$work/out" 2>"$work/err" || fail "bench status $?"
head -n 1 "$work/out" | grep -qx 'reko scroll bench: 80 Home cards, 1280x900, 0 scroll frames' || fail "bench: $(cat "$work/out")"
echo "ok"
