#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The release as an integrator gets it. scripts/release.sh runs in two fresh
# clones of the commit in two different folders, the second under umask 077,
# another time zone and locale, and the two dist/ folders must be the same
# byte for byte but for the record of the Debian build; then, from the first
# one's files alone, the dist checks (versions, linking, notices, hardening,
# stripping, exports, ABI, lintian), the Debian build's flags and tests, and
# the consumer checks (tarball, .debs with their autopkgtest, zip under
# Wine); last, the consumer built with the driver as its subproject.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh release

started=$SECONDS
# Each step reached is one pass: set -e ends the stage at the first failure.
passed=0
work=$PWD/build/ci-release
rm -rf "$work"
one=$work/one/sensormatic_speed_dome_ultra
two="$work/second place/tree"
[ -z "$(git status --porcelain)" ] || echo "80-release: uncommitted changes are not part of the release"
# The second clone and its release under another umask, time zone and
# locale: none of them may reach a file of the release.
git clone -q --no-local . "$one"
(umask 077 && git clone -q --no-local . "$two")
echo "== release in $one"
(cd "$one" && bash scripts/release.sh | sed -n '1p')
passed=$((passed + 1))
# Its package build skips the tests the first one ran: the same packages.
echo "== release in $two (umask 077, TZ=Pacific/Chatham, LC_ALL=C.UTF-8, nocheck)"
(cd "$two" && umask 077 && TZ=Pacific/Chatham LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=nocheck bash scripts/release.sh |
  sed -n '1p')
passed=$((passed + 1))

echo "== reproducibility"
# The .buildinfo records the build itself (its date, the machine's
# packages), and the .changes its checksum: they alone may differ.
artefacts() { grep -vE '\.(buildinfo|changes)$' "$1/dist/SHA256SUMS"; }
if [ "$(artefacts "$one")" != "$(artefacts "$two")" ]; then
  echo "the two releases differ:" >&2
  diff <(artefacts "$one") <(artefacts "$two") >&2 || true
  exit 1
fi
passed=$((passed + 1))
echo "both releases are byte-identical: $(artefacts "$one" | wc -l) files, beside the .buildinfo and .changes"

bash scripts/release/check_dist.sh "$one/dist"
passed=$((passed + 1))
bash scripts/release/check_debian_build.sh "$one/build/release"
passed=$((passed + 1))
bash scripts/release/check_consumers.sh "$one/dist"
passed=$((passed + 1))

echo "== as a subproject"
# examples/consumer with the driver's sources: only the driver is built, and
# the consumer links its ALIAS targets.
subproject=$work/subproject
cmake -S examples/consumer -B "$subproject" -DSPEED_DOME_SOURCE_DIR="$one" >/dev/null
targets=$(cmake --build "$subproject" --target help)
for target in domectl domectl_driver_loader unit_tests example_host fuzz_parameters_replay; do
  if grep -q "^\.\.\. $target\$" <<<"$targets"; then
    echo "as a subproject, $target is built as well" >&2
    exit 1
  fi
done
cmake --build "$subproject" -j "$(nproc)" >/dev/null
for consumer in consumer consumer_linked; do
  "$subproject/$consumer" | grep 'frames as expected'
  passed=$((passed + 1))
done
echo "release stage: $((SECONDS - started)) s"
echo "release stage: $passed passed, 0 failed"
