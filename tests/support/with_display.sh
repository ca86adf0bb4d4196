#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: with_display.sh COMMAND [ARGS...]
# The server picks a free display number itself (-displayfd), so window tests started side by
# side never share a server, nor end one another's when they finish; -noreset keeps it up
# between one window closing and the next opening. REKO_TEST_SCREEN sets the screen
# (default 1280x1024x24); REKO_TEST_SERVER_ARGS adds options of the server's own (words split on
# spaces), such as "-extension MIT-SHM" for a server that shares no memory with its clients.
set -euo pipefail

dir=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# The server writes its display number to a plain file: with a pipe, a reader that was not yet
# there (or had given up) made the server fail with "Cannot write display number".
: >"$dir/number"
read -r -a server_args <<<"${REKO_TEST_SERVER_ARGS:-}"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${REKO_TEST_SCREEN:-1280x1024x24}" "${server_args[@]}" \
    3>"$dir/number" 2>"$dir/server.log" &
server=$!
number=
for _ in $(seq 300); do
    # read succeeds only on a whole line, so a number still being written is not taken.
    if IFS= read -r number <"$dir/number" && [[ $number =~ ^[0-9]+$ ]]; then
        break
    fi
    number=
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$number" ]; then
    echo "with_display: the X server did not start" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
DISPLAY=":$number" "$@"
