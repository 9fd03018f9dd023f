#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures, builds and runs every test suite, one stage after another.
# Each stage is a script in scripts/ci.d/, run in name order.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for stage in scripts/ci.d/*.sh; do
  echo "=== stage: $(basename "$stage" .sh)"
  bash "$stage" 2>&1 | tee -a "$log"
done

# One closing line over all stages' CTest summaries.
awk '/tests passed, [0-9]+ tests? failed out of/ {
       total += $NF; failed += $4
     }
     END { printf "total: %d passed, %d failed\n", total - failed, failed }' "$log"
