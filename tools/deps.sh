#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  libgtest-dev googletest libssl-dev
  python3 python3-dev python3-pytest python3-venv python3-setuptools python3-pip python3-wheel python3-setuptools-whl python3-wheel-whl
  python3-openpyxl python3-msoffcrypto-tool python3-olefile python3-cryptography
  python3-hypothesis python3-xlsxwriter python3-pandas python3-mypy
  libxml2-utils unicode-data libxlsxwriter-dev
  libreoffice-calc-nogui python3-uno
)
# The fuzz targets only (tests/fuzz, `make fuzz-smoke`), installed by `tools/deps.sh fuzz`;
# zlib is their test oracle, never a dependency of the library.
fuzz_packages=(clang-16 libclang-rt-16-dev zlib1g-dev)
if [ "${1:-}" = "fuzz" ]; then
  packages=("${fuzz_packages[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
