#!/usr/bin/env bash
# Installs what Kestrova needs to build, run and test on Debian, skipping what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libssl-dev
  libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl xvfb xauth chromium yt-dlp ffmpeg
)
command -v python3 >/dev/null || packages+=(python3)
command -v node >/dev/null || packages+=(nodejs npm)
command -v clang++ >/dev/null || packages+=(clang)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' driver (playwright-core only; it uses Debian's chromium).
if [ -f package-lock.json ] && [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
