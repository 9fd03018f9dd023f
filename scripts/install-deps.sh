#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what a job needs, on a fresh Debian 12 machine. Quick when
# everything is there already: only missing packages are fetched.
#
#   bash scripts/install-deps.sh [NEED...]     (default: all)
#     build     the driver and domectl (the main job, scripts/run-example.sh)
#     test      the test suites (ccache for their builds): GoogleTest, clang's sanitizers and libFuzzer, valgrind, benchmarks,
#               Chromium and npm (for axe-core)
#     windows   the MinGW-w64 cross build and Wine
#     arm64     the aarch64-linux-gnu cross build and qemu-user, for its tests
#     release   scripts/release.sh and its checks: debhelper, lintian, llvm-dlltool, clang, lld,
#               abigail-tools, autopkgtest, the arm64 cross compilers
#     all       all of them (scripts/test-all.sh)
set -euo pipefail

declare -A need_packages=(
  [build]="cmake g++ make binutils pkg-config libcli11-dev libboost-dev nlohmann-json3-dev libpugixml-dev nettle-dev"
  [test]="clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
          socat tmux python3 xxd chromium chromium-driver python3-selenium ser2net abigail-tools
          nftables iproute2 wrk ccache"
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 python3 dpkg-dev ser2net"
  [arm64]="crossbuild-essential-arm64 qemu-user googletest python3 abigail-tools"
  [release]="debhelper dpkg-dev lintian llvm clang lld zip unzip pkg-config man-db python3 abigail-tools
             autopkgtest libgtest-dev crossbuild-essential-arm64"
)

needs=("$@")
((${#needs[@]})) || needs=(all)
packages=()
for need in "${needs[@]}"; do
  case "$need" in
    all) for each in build test windows arm64 release; do packages+=(${need_packages[$each]}); done ;;
    release) packages+=(${need_packages[build]} ${need_packages[windows]} ${need_packages[release]}) ;;
    build | test | windows | arm64) packages+=(${need_packages[build]} ${need_packages[$need]}) ;;
    *) echo "install-deps: unknown need '$need' (build, test, windows, arm64, release, all)" >&2; exit 2 ;;
  esac
done

# domectl onvif's test runs its ONVIF clients on Node.js.
if [[ " ${needs[*]} " == *" test "* || " ${needs[*]} " == *" all "* ]]; then
  packages+=(nodejs)
fi
# The page's browser test installs axe-core with npm, and domectl onvif's test its ONVIF
# clients (Debian's npm, unless Node.js brings its own).
if [[ " ${packages[*]} " == *" chromium "* ]] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
