#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Tarven Hours.
# Only missing packages are fetched, so a second run costs a few milliseconds.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache clang-format
  qt6-base-dev qt6-declarative-dev qcoro-qt6-dev nlohmann-json3-dev libssl-dev
  fonts-material-design-icons-iconfont qtkeychain-qt6-dev libsecret-1-dev
  libhpdf-dev qt6-pdf-dev
  # reference backend
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev
  # the server's tests on PostgreSQL and behind nginx (private instances, started by the tests)
  postgresql nginx-light
  # the Linux update installer unpacks release archives with unzip
  unzip
  # QML modules needed at run time (not pulled in by the -dev packages)
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtqml
  # file dialogs of the backup (Qt Quick Dialogs and what its own dialogs import), mail composer hand-off
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtcore xdg-utils
  # fuzz targets (scripts/fuzz.sh): clang, its sanitizer and libFuzzer runtimes, llvm-symbolizer for
  # readable crash reports
  clang libclang-rt-dev llvm
  # tests, benchmarks, screenshots
  libbenchmark-dev xvfb xauth x11-utils imagemagick poppler-utils
  # the start-up bench clicks the real window (History tab, stopwatch) under its own X server
  xdotool
  # Helvetica-compatible outlines, so that poppler renders the PDF report with its real metrics
  fonts-urw-base35
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # Installing a database or web server package must not start the system's own instance (port 80,
  # port 5432): the tests start private ones. A policy that denies service starts does that; it is
  # removed again unless it was there before.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ -z "$own_policy" ] || $SUDO rm -f "$policy"
fi
