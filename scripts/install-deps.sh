#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what a job needs, on a fresh Debian 12 machine. Quick when
# everything is there already: only missing packages are fetched.
#
#   bash scripts/install-deps.sh [NEED...]     (default: all)
#     build     the driver and domectl (the main job, scripts/run-example.sh)
#     test      the test suites: GoogleTest, clang's sanitizers and libFuzzer, valgrind, benchmarks
#     windows   the MinGW-w64 cross build and Wine
#     release   scripts/release.sh and its checks: debhelper, lintian, llvm-dlltool, clang, lld
#     all       all of them (scripts/test-all.sh)
set -euo pipefail

declare -A need_packages=(
  [build]="cmake g++ make binutils pkg-config libcli11-dev libcpp-httplib-dev nlohmann-json3-dev"
  [test]="clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
          socat tmux python3 xxd chromium chromium-driver python3-selenium ser2net"
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 python3 dpkg-dev ser2net"
  [release]="debhelper dpkg-dev lintian llvm clang lld zip unzip pkg-config man-db python3"
)

needs=("$@")
((${#needs[@]})) || needs=(all)
packages=()
for need in "${needs[@]}"; do
  case "$need" in
    all) for each in build test windows release; do packages+=(${need_packages[$each]}); done ;;
    release) packages+=(${need_packages[build]} ${need_packages[windows]} ${need_packages[release]}) ;;
    build | test | windows) packages+=(${need_packages[build]} ${need_packages[$need]}) ;;
    *) echo "install-deps: unknown need '$need' (build, test, windows, release, all)" >&2; exit 2 ;;
  esac
done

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

# The Windows build of domectl takes cpp-httplib in its single-header form,
# which Debian ships in the library's source package only: the source of the
# installed version is fetched once, with Debian's patches applied, through a
# private source list (the system's own apt configuration is left alone).
httplib_dir=/usr/local/share/speed-dome/cpp-httplib
httplib_version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
if [[ " ${needs[*]} " =~ " "(all|windows|release)" " ]] &&
   [ "$(cat "$httplib_dir/VERSION" 2>/dev/null)" != "$httplib_version" ]; then
  echo "fetching the source of cpp-httplib $httplib_version"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/source"
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -n 's/^deb /deb-src /p' "$list"
  done >"$work/sources.list"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" && echo
  done >"$work/sources.sources"
  mkdir -p "$work/parts" && mv "$work/sources.sources" "$work/parts/"
  apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
       -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")
  "${apt[@]}" update
  # apt checks the files against the signed index; dpkg-source need not again.
  (cd "$work/source" && "${apt[@]}" source --download-only "cpp-httplib=$httplib_version" >/dev/null &&
     dpkg-source --no-check -x ./*.dsc unpacked >/dev/null)
  $sudo mkdir -p "$httplib_dir"
  $sudo cp "$work/source/unpacked/httplib.h" "$work/source/unpacked/LICENSE" "$httplib_dir/"
  echo "$httplib_version" | $sudo tee "$httplib_dir/VERSION" >/dev/null
fi
