#!/usr/bin/env bash
# Puts a desktop entry and the client's icon, in every size of ICON_FOLDER
# (tunelix-<size>.png) and scalable (tunelix.svg), where a Linux desktop finds them (per
# user).
#   install-desktop-entry.sh PROGRAM_FOLDER ICON_FOLDER
set -euo pipefail
folder=$(cd "${1:?program folder}" && pwd)
icons=${2:?icon folder}
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications"
for icon in "$icons"/tunelix-*.png; do
  size=$(basename "$icon" .png); size=${size#tunelix-}
  mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
  cp "$icon" "$data/icons/hicolor/${size}x${size}/apps/tunelix.png"
done
if [ -f "$icons/tunelix.svg" ]; then
  mkdir -p "$data/icons/hicolor/scalable/apps"
  cp "$icons/tunelix.svg" "$data/icons/hicolor/scalable/apps/tunelix.svg"
fi
cat > "$data/applications/tunelix.desktop.part" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tunelix
Comment=Ringtone catalogue: search, play and download ringtones
Exec="$folder/tunelix"
Path=$folder
Icon=tunelix
Terminal=false
Categories=AudioVideo;Audio;Player;
ENTRY
mv "$data/applications/tunelix.desktop.part" "$data/applications/tunelix.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true
