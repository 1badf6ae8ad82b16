#!/usr/bin/env bash
# Runs a command in a private mount namespace with an empty file system over the spool folder's
# top, so that it neither sees nor touches the machine's real print jobs. Where such a namespace
# cannot be made (not root, namespaces not allowed), it says so and exits with 77, which ctest
# and the test harness take for "skipped": the command never runs on the real folder.
# Usage: tools/private-spool.sh <command> [arguments...]
# The command finds its own pid in ZENTROVA_PRIVATE_SPOOL (a namespace of its own, not one it
# shares with the rest of a test run), and the current user's folder made inside, as the
# program's own (0700 in the root-owned top, 0711).
set -euo pipefail
top=/var/spool/zentrova2
skip() {
    echo "skipped: no private spool folder: $*" >&2
    exit 77
}
[ $# -gt 0 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "mounting over $top needs root"
command -v unshare >/dev/null || skip "unshare is not installed"
unshare -m --propagation private true 2>/dev/null || skip "mount namespaces are not allowed here"
exec unshare -m --propagation private -- bash -c '
    # Where the package is not installed there is no mount point: the namespace alone sees its
    # parent with a layer over it that holds one, and the machine keeps its folders as they are.
    if [ ! -d "$1" ]; then
        parent=$(dirname "$1")
        layer=$(mktemp -d) &&
            mount -t tmpfs zentrova-spool-layer "$layer" &&
            mkdir "$layer/upper" "$layer/work" &&
            mount -t overlay zentrova-spool-parent \
                -o "lowerdir=$parent,upperdir=$layer/upper,workdir=$layer/work" "$parent" &&
            umount -l "$layer" && rmdir "$layer" &&
            mkdir -m 0711 "$1" || {
            # The layer'"'"'s folder is the machine'"'"'s: it goes, whatever step failed.
            [ -z "${layer:-}" ] || { umount -l "$layer" 2>/dev/null; rmdir "$layer" 2>/dev/null; }
            echo "skipped: no private spool folder: cannot make a mount point at $1" >&2
            exit 77
        }
    fi
    mount -t tmpfs -o mode=0711 zentrova-spool "$1" ||
        { echo "skipped: no private spool folder: cannot mount a tmpfs over $1" >&2; exit 77; }
    mkdir -m 0700 "$1/$(id -u)"
    export ZENTROVA_PRIVATE_SPOOL=$$
    shift
    exec "$@"' _ "$top" "$@"
