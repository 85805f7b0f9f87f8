#!/usr/bin/env bash
# Set up, build the two programs in Release and start the window. The build folder is its own
# (build-release/), so the tests' build/ is never reconfigured or rebuilt by this.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTESSARY_BUILD_TESTS=OFF -DTESSARY_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target tessary tessary-cli
exec build-release/bin/tessary
