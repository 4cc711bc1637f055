#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if any is
# missing (asks the package archive only then).
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc binutils   # build; readelf for the ABI check
  libgtest-dev libgmock-dev            # tests
  nlohmann-json3-dev                   # reading the processor corpus in tests
  libbenchmark-dev                     # benchmarks
  libgmp-dev                           # wide division oracle (tests, benchmark)
  libmpfr-dev                          # binary128 benchmark peer at 113 bits
  pkg-config make gfortran             # install test: the examples built as a user would
  clang libclang-rt-dev                # the Clang build; libFuzzer runs of the traceback's readers
  clang-format                         # the format check (scripts/check-format.sh)
  libopenblas-dev                      # MATMUL benchmark peer and accuracy test (with gfortran)
  libdw-dev libelf-dev                 # morvat-tracegen reads DWARF with elfutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
