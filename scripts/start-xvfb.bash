# Sourced, not run: start_xvfb SIZE LOG starts Xvfb in the background on a display
# number no other X server holds, whatever network namespace either runs in, and
# sets xvfb_pid and xvfb_number once the server accepts clients.
#
# Xvfb's own choice (-displayfd) only tries the sockets of its own network namespace
# and takes no lock file, so servers in two namespaces could share a number, and with
# it the keymap file /var/lib/xkb/server-N.xkm that each compiles at start ("XKB:
# Failed to compile keymap" for the loser). Given a number, the server takes
# /tmp/.X<N>-lock, which every namespace sees, and ends if the number is held
# anywhere; then the next one is tried.
start_xvfb() {
    local size="$1" log="$2" number tries waited
    xvfb_pid=""
    xvfb_number=""
    # Parallel starts begin at scattered numbers, so they rarely meet on one.
    number=$((100 + RANDOM % 800))
    for tries in $(seq 1 100); do
        Xvfb ":$number" -screen 0 "${size}x24" -noreset -nolisten tcp >"$log" 2>&1 &
        xvfb_pid=$!
        # Up once it holds the number and answers a client; a loaded machine can take its time, a server
        # that does not answer in two minutes is stopped.
        waited=0
        while kill -0 "$xvfb_pid" 2>/dev/null; do
            # The lock must name this server: a number held elsewhere can still answer
            # through the socket file, which every namespace shares.
            if [ "$({ tr -dc '0-9' <"/tmp/.X$number-lock"; } 2>/dev/null)" = "$xvfb_pid" ] &&
                xrandr -display ":$number" --current >/dev/null 2>&1; then
                xvfb_number="$number"
                return 0
            fi
            if [ "$waited" -ge 1200 ]; then
                kill -KILL "$xvfb_pid" 2>/dev/null || true
                echo "Xvfb :$number did not answer in two minutes" >>"$log"
                break
            fi
            sleep 0.1
            waited=$((waited + 1))
        done
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
        if ! grep -qE "already active|Cannot establish any listening sockets" "$log"; then
            return 1
        fi
        number=$((100 + (number - 100 + 1 + RANDOM % 7) % 800))
    done
    return 1
}
