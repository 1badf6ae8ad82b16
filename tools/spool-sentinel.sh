# Sourced by tools/test.sh: a test of the tests. A print job is left in the machine's real spool
# folder (the current user's) before the run; afterwards it must still be there, untouched, or
# some test ran the program, or dropped or removed jobs, on the real folder.
real_spool=/var/spool/zentrova2/$(id -u)
spool_sentinel=
# The user's folder, and the folders' top, when they were made for the sentinel: removed with it,
# once the run's tests have ended, so the machine is left as it was found.
spool_sentinel_folder=
spool_sentinel_top=

spool_sentinel_state() {
    # Content and modification time, to the nanosecond.
    echo "$(sha256sum <"$spool_sentinel" | cut -d' ' -f1) $(stat -c %y "$spool_sentinel")"
}

place_spool_sentinel() {
    # Made as the program's own folder would be: the user's 0700 in a top of root's, 0711.
    if [ ! -d "${real_spool%/*}" ]; then
        mkdir -m 0711 "${real_spool%/*}"
        spool_sentinel_top=${real_spool%/*}
    fi
    if [ ! -d "$real_spool" ]; then
        mkdir -m 0700 "$real_spool"
        spool_sentinel_folder=$real_spool
    fi
    local staged
    staged=$(mktemp "$real_spool/zentrova-test-sentinel-XXXXXX")
    printf '%%!PS\n%% Left by tools/test.sh while the tests run; removed after them.\nshowpage\n' >"$staged"
    spool_sentinel=$staged.ps
    mv "$staged" "$spool_sentinel"
    spool_sentinel_before=$(spool_sentinel_state)
}

# Fails when the sentinel was taken or changed; removes it either way.
check_spool_sentinel() {
    local after=missing
    [ ! -f "$spool_sentinel" ] || after=$(spool_sentinel_state)
    remove_spool_sentinel
    if [ "$after" != "$spool_sentinel_before" ]; then
        echo "FAILED: the print job left in the real spool folder was touched by the test run:" \
            "before: $spool_sentinel_before, after: $after" >&2
        return 1
    fi
    echo "The print job in the real spool folder $real_spool was left untouched by the tests."
}

remove_spool_sentinel() {
    [ -z "$spool_sentinel" ] || rm -f "$spool_sentinel"
    # Only when empty: anything else in it is not the sentinel's.
    [ -z "$spool_sentinel_folder" ] || rmdir "$spool_sentinel_folder" 2>/dev/null || true
    [ -z "$spool_sentinel_top" ] || rmdir "$spool_sentinel_top" 2>/dev/null || true
}
