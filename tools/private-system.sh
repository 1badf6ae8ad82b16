#!/usr/bin/env bash
# Runs a command in a private mount namespace where /usr, /etc, /var and /run are throwaway
# copies of the machine's own (overlays whose changes live in memory and vanish with the
# namespace): what it installs, removes, adds to the user database or starts there never reaches
# the machine. For trying the Debian package: dpkg, a private CUPS scheduler on the default
# socket, users made for a test. /tmp and /home are the machine's own.
# Usage: tools/private-system.sh <command> [arguments...]   (as root)
set -euo pipefail
[ $# -gt 0 ] || { echo "Usage: $0 <command> [arguments...]" >&2; exit 2; }
exec unshare -m --propagation private -- bash -uo pipefail -c '
    changes=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-system.XXXXXX") || exit 1
    mount -t tmpfs zentrova-system "$changes" || exit 1
    for folder in /usr /etc /var /run; do
        mkdir -p "$changes$folder/upper" "$changes$folder/work" &&
            mount -t overlay zentrova-system \
                -o "lowerdir=$folder,upperdir=$changes$folder/upper,workdir=$changes$folder/work" \
                "$folder" || exit 1
    done
    ZENTROVA_PRIVATE_SYSTEM=1 "$@"
    status=$?
    # The overlays keep the copies busy until the namespace ends; only the empty folder stays.
    umount -l "$changes" && rmdir "$changes"
    exit $status' _ "$@"
