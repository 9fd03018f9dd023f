#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The release as an integrator gets it. scripts/release.sh runs in two fresh
# clones of the commit in two different folders, and the two dist/ folders
# must be the same byte for byte; then, from the first one's files alone, the
# dist checks (versions, hardening, stripping, exports, lintian) and the
# consumer checks (tarball, .debs, zip under Wine); last, the consumer built
# with the driver as its subproject.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh release

started=$SECONDS
work=$PWD/build/ci-release
rm -rf "$work"
one=$work/one/sensormatic_speed_dome_ultra
two="$work/second place/tree"
[ -z "$(git status --porcelain)" ] || echo "80-release: uncommitted changes are not part of the release"
git clone -q --no-local . "$one"
git clone -q --no-local . "$two"
for tree in "$one" "$two"; do
  echo "== release in $tree"
  (cd "$tree" && bash scripts/release.sh | sed -n '1p')
done

echo "== reproducibility"
if ! cmp -s "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"; then
  echo "the two releases differ:" >&2
  diff "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS" >&2 || true
  exit 1
fi
echo "both releases are byte-identical: $(wc -l <"$one/dist/SHA256SUMS") files"

bash scripts/release/check_dist.sh "$one/dist"
bash scripts/release/check_consumers.sh "$one/dist"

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
done
echo "release stage: $((SECONDS - started)) s"
