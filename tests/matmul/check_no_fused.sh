#!/bin/sh
# Every MATMUL result is fixed by separate, rounded multiplies and adds: the
# subsystem's objects must hold no fused multiply-add instruction, whatever
# the compiler's vectoriser found.
set -eu
fail=0
for obj in "$@"; do
  case "$obj" in */matmul/*) ;; *) continue ;; esac
  n=$(objdump -d "$obj" | grep -ciE '[[:space:]]v?f(n)?m(add|sub)' || true)
  if [ "$n" -ne 0 ]; then
    echo "FAIL: $obj has $n fused multiply-add instructions"
    fail=1
  else
    echo "ok   $(basename "$obj")"
  fi
done
exit $fail
