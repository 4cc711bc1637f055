#!/bin/sh
# No fused multiply-add instruction anywhere in the shared object: every
# floating result of the library (MATMUL, binary128, reductions) is fixed by
# separately rounded operations, whichever compiler built it.
# Usage: check_no_fma.sh libmorvat.so.5
set -eu
found=$(objdump -d --no-show-raw-insn "$1" | awk -F'\t' '{print $2}' |
  grep -E '^v?f(n)?m(add|sub)' || true)
if [ -n "$found" ]; then
  echo "FAIL: $1 holds fused multiply-add instructions:"
  echo "$found" | sort | uniq -c
  exit 1
fi
echo "ok   $1: no fused multiply-add"
