#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test, with warnings as
# errors: a GCC Release build (suites that read the feature indicator once
# per dispatch level, the others once), the same with Clang, a comparison of
# the two builds' results bit for bit at every level, then the suites under
# AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and last the format check.
# MORVAT_JOBS sets the parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${MORVAT_JOBS:-$(nproc)}
run() {  # build-dir, cmake options...
  local dir=$1
  shift
  echo "=== ${dir#build/} ==="
  cmake -S . -B "$dir" -G Ninja -DMORVAT_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run build/test -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_BUILD_BENCH=ON
CC=clang CXX=clang++ run build/clang -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON

echo "=== GCC and Clang builds give the same results ==="
for disable in "" avx512f avx512f,avx2 avx512f,avx2,sse4 avx512f,avx2,sse4,ssse3; do
  if ! diff <(QALTO_ISA_DISABLE=$disable build/test/bin/results_digest) \
            <(QALTO_ISA_DISABLE=$disable build/clang/bin/results_digest); then
    echo "results differ between the GCC and Clang builds (QALTO_ISA_DISABLE=$disable)"
    exit 1
  fi
done
echo "same at every level"

run build/asan -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_SANITIZE=address,undefined
run build/tsan -DCMAKE_BUILD_TYPE=Release -DMORVAT_BUILD_TESTS=ON -DMORVAT_SANITIZE=thread

echo "=== format ==="
scripts/check-format.sh
