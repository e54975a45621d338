#!/usr/bin/env bash
# Runs the product on this machine: installs what is missing, builds, starts the reference backend
# (embedded SQLite store, demo account on first run) and opens the app against it. The backend stops
# when the app closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

app="$root/build/src/tarven-hours"
server="$root/build/server/tarven-server"
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -x "$server" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/tarven-server"
  mkdir -p "$data"
  "$server" --database "$data/tarven.sqlite3" --outbox "$data/outbox" --releases "$data/releases" \
    --seed-demo-if-empty &
  server_pid=$!
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
    sleep 0.1
  done
fi

"$root/scripts/register-links.sh" "$app" || true

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the app inside a virtual X server (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
else
  "$app" "$@"
fi
