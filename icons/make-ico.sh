#!/usr/bin/env bash
# Renders app.svg at every size Windows asks of a program icon and packs them into app.ico
# (the 256-pixel image stored as PNG, the small ones as bitmaps for older shells).
# Needs Debian's librsvg2-bin and icoutils. Run it after changing app.svg and commit both.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

small=()
for size in 16 24 32 48; do
    rsvg-convert --width "$size" --height "$size" "$here/app.svg" --output "$work/app-$size.png"
    small+=("$work/app-$size.png")
done
rsvg-convert --width 256 --height 256 "$here/app.svg" --output "$work/app-256.png"

icotool --create --output "$here/app.ico" "${small[@]}" --raw="$work/app-256.png"
icotool --list "$here/app.ico"
