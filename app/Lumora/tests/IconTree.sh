#!/usr/bin/env bash
# The icon tree the build lays out beside the desktop entry: the entry names
# the icon "lumora", every hicolor size from 16 to 512 has its PNG of exactly
# that size, and the scalable drawing is an SVG.
# Arguments: the folder of the desktop entry and the icon tree.
set -euo pipefail
folder=$1
grep -qx "Icon=lumora" "$folder/lumora.desktop" || { echo "the desktop entry names another icon"; exit 1; }
for size in 16 22 24 32 48 64 128 256 512; do
  png="$folder/icons/hicolor/${size}x${size}/apps/lumora.png"
  [[ -f "$png" ]] || { echo "missing $png"; exit 1; }
  [[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || { echo "$png is not a PNG"; exit 1; }
  # The IHDR chunk's width and height, big-endian, at bytes 16 to 23.
  read -r width height < <(od -An -j16 -N8 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$width" == "$size" && "$height" == "$size" ]] || { echo "$png is ${width}x${height}"; exit 1; }
done
grep -q "<svg" "$folder/icons/hicolor/scalable/apps/lumora.svg" || { echo "no scalable icon"; exit 1; }
