#!/usr/bin/env bash
# Times morvat-tracegen on a generated C program of N routines, each in a
# section of its own (-O0 -ffunction-sections -g), and compares the .trace
# section it writes with .debug_line.
#   bench/tracegen_time.sh BUILD_DIR [N]       (N defaults to 40000)
set -euo pipefail
build=${1:?usage: bench/tracegen_time.sh BUILD_DIR [N]}
n=${2:-40000}
tool="$build/bin/morvat-tracegen"
[ -x "$tool" ] || { echo "no $tool (it needs elfutils' libdw)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  for ((i = 0; i < n; ++i)); do
    echo "int f$i(int x) { return x * $((i % 97 + 1)) + $i; }"
  done
  echo "int main(int c, char **v) { (void)v; int (*t[])(int) = { f0, f$((n / 2)), f$((n - 1)) };"
  echo "  int s = 0; for (int i = 0; i < 3; ++i) s += t[i](c); return s & 1; }"
} >"$work/many.c"
cc -g -O0 -ffunction-sections -o "$work/many" "$work/many.c"

size=$(stat -c %s "$work/many")
TIMEFORMAT='%R %U'
times=$( { time "$tool" "$work/many" >/dev/null; } 2>&1 | tail -1)
read -r wall user <<<"$times"
section() { printf '%d' "0x$(objdump -h "$work/many" | awk -v s="$1" '$2 == s { print $3 }')"; }
trace=$(section .trace)
line=$(section .debug_line)
echo "routines $n, file $((size / 1000000)) MB: ${wall} s wall, ${user} s user;" \
  ".trace $trace bytes = $(awk -v a="$trace" -v b="$line" 'BEGIN { printf "%.2f", a / b }') x .debug_line"
