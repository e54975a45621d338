#!/usr/bin/env bash
# Registers the desktop file of the app so that tarvenhours:// links (password reset) open it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-"$root/build/src/tarven-hours"}
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed "s|^Exec=.*|Exec=\"$app\" %u|" "$root/assets/tarven-hours.desktop" > "$apps/tarven-hours.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
command -v xdg-mime >/dev/null && xdg-mime default tarven-hours.desktop x-scheme-handler/tarvenhours 2>/dev/null || true
