#!/bin/sh
# Runs a test where no process may watch a folder for changes: in a user namespace of its own,
# whose limit of inotify watches is set to 0. Exits 77 (skipped) where user namespaces are not
# allowed.
#   without-folder-watches.sh <test> [arguments...]
if ! unshare --user --map-root-user true 2>/dev/null; then
    echo "user namespaces are not allowed here: skipped"
    exit 77
fi
exec unshare --user --map-root-user sh -c \
    'echo 0 >/proc/sys/user/max_inotify_watches && ZENTROVA_TEST_NO_FOLDER_WATCHES=1 exec "$@"' sh "$@"
