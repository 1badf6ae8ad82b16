#!/usr/bin/env bash
# Runs a command in a private mount namespace with an empty file system over the spool folder's
# top, so that it neither sees nor touches the machine's real print jobs.
# Usage: tools/private-spool.sh <command> [arguments...]   (as root)
set -euo pipefail
top=/var/spool/zentrova2
mkdir -p "$top"
exec unshare -m --propagation private -- \
    bash -c 'mount -t tmpfs -o mode=0711 zentrova-spool "$1" && shift && exec "$@"' _ "$top" "$@"
