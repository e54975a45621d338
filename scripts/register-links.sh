#!/usr/bin/env bash
# Registers the app for the current user so that tarvenhours:// links (password reset) open it: the
# desktop file (with the path of this build), its icon, and the default handler of the link scheme.
# Usage: scripts/register-links.sh [path-of-tarven-hours]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-"$root/build/src/tarven-hours"}
data="${XDG_DATA_HOME:-$HOME/.local/share}"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
apps="$data/applications"
icons="$data/icons/hicolor/512x512/apps"
desktop=tarven-hours.desktop
scheme=x-scheme-handler/tarvenhours

mkdir -p "$apps" "$icons" "$config"
# Desktop-entry quoting: the path in double quotes, with \ " ` $ escaped.
quoted=$(printf '%s' "$app" | sed 's/[\\"`$]/\\&/g')
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s" --link %%u\n' "$quoted" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/assets/$desktop" > "$apps/$desktop"
cp "$root/assets/logo.png" "$icons/tarven-hours.png"

command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
if command -v xdg-mime >/dev/null && xdg-mime default "$desktop" "$scheme" 2>/dev/null; then
  exit 0
fi
# Without xdg-utils: set the default handler in the user's mimeapps.list directly.
list="$config/mimeapps.list"
touch "$list"
tmp=$(mktemp)
awk -v key="$scheme" -v value="$desktop" '
  /^\[/ { if (in_defaults && !done) { print key "=" value; done = 1 } in_defaults = ($0 == "[Default Applications]") }
  in_defaults && index($0, key "=") == 1 { if (!done) { print key "=" value; done = 1 } next }
  { print }
  END {
    if (!done) {
      if (!in_defaults) print "[Default Applications]"
      print key "=" value
    }
  }' "$list" > "$tmp"
mv "$tmp" "$list"
