#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libpng-dev zlib1g-dev
  libopenal-dev libsndfile1-dev libcairo2-dev
  libplist-dev libmimalloc-dev
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev openssl
  fonts-dejavu-core fonts-wqy-microhei fonts-noto-cjk
  xvfb xauth x11-apps xdotool time imagemagick python3
  clang libclang-rt-14-dev clang-format clang-tidy
  clang-16 libclang-rt-16-dev
  lld
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
