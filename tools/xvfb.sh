# Sourced by the scripts: starts a private X server when there is no display, and stops it on exit.
start_xvfb_if_needed() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local number
    for number in $(seq 90 140); do
        [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] || break
    done
    # -noreset: otherwise the server resets whenever its last client leaves, and a test that
    # connects just then is turned away.
    Xvfb ":${number}" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    ZENTROVA_XVFB_PID=$!
    trap 'kill "$ZENTROVA_XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":${number}"
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && return
        sleep 0.1
    done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}
