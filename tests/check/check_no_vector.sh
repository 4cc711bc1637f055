#!/bin/sh
# The check routines that compiled code calls with live vector registers
# (the frame variable check in epilogues, the narrowing checks anywhere)
# must not touch any vector or mask register: the register harness sees
# xmm0 to xmm15 only, this sees every instruction.
set -eu
obj=
for f in "$@"; do
  case "$f" in *rt_check_entry.S.o) obj=$f ;; esac
done
[ -n "$obj" ] || { echo "FAIL: no rt_check_entry object among the arguments"; exit 1; }
fail=0
for fn in __qalto_rtc_CheckStackVars _RTC_Check_2_to_1 _RTC_Check_4_to_1 _RTC_Check_8_to_1 \
          _RTC_Check_4_to_2 _RTC_Check_8_to_2 _RTC_Check_8_to_4; do
  body=$(objdump -d --no-show-raw-insn "--disassemble=$fn" "$obj" | sed -n '/^[0-9a-f]* <.*>:$/,$p')
  if [ -z "$body" ]; then
    echo "FAIL $fn: not found"; fail=1
  elif printf '%s\n' "$body" | grep -Eq '%([xyz]mm[0-9]|k[0-7]\b)'; then
    echo "FAIL $fn uses a vector register:"; printf '%s\n' "$body" | grep -E '%([xyz]mm|k[0-7])'; fail=1
  else
    echo "ok   $fn"
  fi
done
exit $fail
