#!/usr/bin/env bash
# Runs a command in a private mount namespace where /usr, /etc, /var and /run are throwaway
# copies of the machine's own: overlays whose changes live in memory and vanish with the
# namespace. What the command installs or removes with dpkg, the users it adds, the scheduler it
# starts on CUPS' default socket and the spool folders never reach the machine. /tmp and /home
# are the machine's own. Where such a namespace cannot be made (not root, no overlays), it says
# so and exits with 77, which ctest takes for "skipped": the command never runs on the machine.
# Usage: tools/private-system.sh <command> [arguments...]
# The command finds its own pid in ZENTROVA_PRIVATE_SYSTEM.
set -euo pipefail
skip() {
    echo "skipped: no private system: $*" >&2
    exit 77
}
[ $# -gt 0 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "mounting over /usr needs root"
command -v unshare >/dev/null || skip "unshare is not installed"
unshare -m --propagation private true 2>/dev/null || skip "mount namespaces are not allowed here"
exec unshare -m --propagation private -- bash -c '
    skip() {
        echo "skipped: no private system: $*" >&2
        exit 77
    }
    changes=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-system.XXXXXX") || skip "no temporary folder"
    mount -t tmpfs zentrova-system "$changes" || { rmdir "$changes"; skip "cannot mount a tmpfs"; }
    for folder in /usr /etc /var /run; do
        mkdir "$changes$folder" "$changes$folder/upper" "$changes$folder/work"
        mount -t overlay zentrova-system \
            -o "lowerdir=$folder,upperdir=$changes$folder/upper,workdir=$changes$folder/work" "$folder" ||
            { umount -l "$changes"; rmdir "$changes"; skip "cannot mount an overlay over $folder"; }
    done
    # The overlays hold on to the changes; the folder that showed them is no longer needed.
    umount -l "$changes" && rmdir "$changes"
    export ZENTROVA_PRIVATE_SYSTEM=$$
    exec "$@"' _ "$@"
