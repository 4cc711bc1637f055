#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the Release
# build (each suite once per dispatch level), then the same suites under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run() {  # build-dir, cmake options...
  local dir=$1
  shift
  echo "=== ${dir#build/} ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run build/test -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_BUILD_BENCH=ON
run build/asan -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_SANITIZE=address,undefined
run build/tsan -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_SANITIZE=thread
