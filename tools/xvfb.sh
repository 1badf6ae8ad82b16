# Sourced by the scripts: starts a private X server when there is no display, and stops it on exit.
start_xvfb_if_needed() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    # The server picks a free display number itself as it binds its socket (-displayfd), so it
    # never races another server for one; it writes the number once it accepts connections.
    # -noreset: otherwise the server resets whenever its last client leaves, and a test that
    # connects just then is turned away.
    local number_file number
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
    ZENTROVA_XVFB_PID=$!
    trap 'kill "$ZENTROVA_XVFB_PID" 2>/dev/null || true' EXIT
    # However long a loaded machine makes it take, until the server says it is ready or ends.
    while kill -0 "$ZENTROVA_XVFB_PID" 2>/dev/null; do
        # read fails until the whole line, newline included, is there.
        if read -r number <"$number_file"; then
            rm -f "$number_file"
            export DISPLAY=":${number}"
            return
        fi
        sleep 0.1
    done
    rm -f "$number_file"
    echo "Xvfb did not start" >&2
    return 1
}
