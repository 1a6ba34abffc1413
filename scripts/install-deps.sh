#!/usr/bin/env bash
# Installs everything Quellin needs to build, test and benchmark, from Debian's
# packages and the npm registry. Safe to run again: installed packages are skipped.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5charts5-dev libqt5svg5-dev qt5keychain-dev
  libsqlite3-dev libxlsxwriter-dev libminizip-dev zlib1g-dev libsodium-dev
  nlohmann-json3-dev libeigen3-dev libfast-float-dev libsuitesparse-dev libopenblas0-pthread libopenblas0
  libblas3 liblapack3
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji fonts-symbola fonts-dejavu-core fonts-liberation
  python3 python3-pandas python3-scipy
  libfreexl-dev python3-openpyxl python3-xlwt
  chromium
  xvfb xauth
  openssl
  poppler-utils
  dpkg-dev desktop-file-utils lintian help2man python3-markdown
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js may come from elsewhere with its own npm; only ask Debian when it is absent.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The chart library the selection report falls back to offline (fixed version; its hash is
# the page's integrity hash).
if [ ! -f "$here/third_party/plotly/node_modules/plotly.js-dist-min/plotly.min.js" ]; then
  (cd "$here/third_party/plotly" && npm install --no-audit --no-fund --silent)
fi

# Browser tests drive the system's Chromium through playwright-core (no browser download).
if [ -f "$here/tests/browser/package.json" ] && [ ! -d "$here/tests/browser/node_modules/playwright-core" ]; then
  (cd "$here/tests/browser" && npm install --no-audit --no-fund --silent)
fi
echo "dependencies ready"
