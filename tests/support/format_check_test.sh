#!/bin/sh
# The format check fails on a misformatted file and names it; once
# scripts/format.sh has formatted the file, the check passes.
# Usage: format_check_test.sh <source-root>
set -eu
root=$1
command -v clang-format-14 >/dev/null || command -v clang-format >/dev/null || {
  echo "clang-format is not installed"
  exit 77
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/bad.cpp" <<'EOF'
#include "b.h"
#include "a.h"
int  add(int a,int b)
{
    return a+b;
}
EOF
status=0
"$root/scripts/check-format.sh" "$tmp/bad.cpp" >"$tmp/out" || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: the check returned $status on a misformatted file"
  cat "$tmp/out"
  exit 1
fi
grep -q "not formatted: $tmp/bad.cpp" "$tmp/out" || {
  echo "FAIL: the check did not name the file"
  cat "$tmp/out"
  exit 1
}
"$root/scripts/format.sh" "$tmp/bad.cpp"
"$root/scripts/check-format.sh" "$tmp/bad.cpp"
# The includes keep their written order.
head -2 "$tmp/bad.cpp" | tr '\n' ' ' | grep -q '^#include "b.h" #include "a.h"' || {
  echo "FAIL: the includes were reordered"
  exit 1
}
echo "ok"
