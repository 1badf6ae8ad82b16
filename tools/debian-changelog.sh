#!/usr/bin/env bash
# Writes the package's Debian changelog (debian/changelog's format, compressed as Debian keeps it)
# from the git history: one entry for each commit on main's own line (its first parents), newest
# first, versioned as the package built from it is (<upstream version>-<commits in its history>),
# listing what it brought: the commit's subject, or for a merge those of the commits it merged.
# Usage: tools/debian-changelog.sh <upstream version> <maintainer> <output.gz>
# Without the whole history (no git checkout, or a shallow clone, whose commits would be numbered
# too low) it writes one entry, of revision 0, saying so: tools/package.sh fetches the history
# before it builds a package.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <upstream version> <maintainer> <output.gz>" >&2; exit 2; }
upstream=$1
maintainer=$2
output=$3
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# One change per item, wrapped at 76 columns below its "  * ".
item() {
    fold -s -w 74 <<<"$1" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
}

entries() {
    if [ "$(git rev-parse --is-shallow-repository 2>/dev/null)" != false ]; then
        echo "$0: no whole git history here; the changelog has one entry, of revision 0" >&2
        echo "zentrova ($upstream-0) stable; urgency=medium"
        echo
        item "Built from a copy of the sources without their history."
        echo
        echo " -- $maintainer  $(date -R -u ${SOURCE_DATE_EPOCH:+-d @$SOURCE_DATE_EPOCH})"
        return
    fi
    git rev-list --first-parent HEAD | while read -r commit; do
        echo "zentrova ($upstream-$(git rev-list --count "$commit")) stable; urgency=medium"
        echo
        if git rev-parse --verify --quiet "$commit^2" >/dev/null; then
            git log --no-merges --reverse --format=%s "$commit^1..$commit" | while IFS= read -r subject; do
                item "$subject"
            done
        else
            item "$(git log -1 --format=%s "$commit")"
        fi
        echo
        echo " -- $maintainer  $(git log -1 --format=%cD "$commit")"
        echo
    done
}

entries | gzip -9n >"$output.part"
mv "$output.part" "$output"
