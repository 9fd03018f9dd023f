#!/usr/bin/env bash
# Installs what the build and the tests need, on a fresh Debian 12 machine.
# Quick when everything is there already: only missing packages are fetched.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-14-dev make binutils
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  g++-mingw-w64-x86-64-posix wine wine64
  libcli11-dev socat tmux python3 xxd
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
  else
    sudo=
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
