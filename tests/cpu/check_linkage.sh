#!/bin/sh
# The dispatch macro's symbol bindings: an exported resolver is weak, a
# local one global and hidden; variants carry their dotted names.
set -eu
obj=$1
syms=$(readelf -sW "$obj")
fail=0
expect() {  # name bind visibility
  got=$(printf '%s\n' "$syms" | awk -v n="$1" '$8 == n { print $4, $5, $6 }')
  if [ "$got" = "FUNC $2 $3" ]; then
    echo "ok   $1: $got"
  else
    echo "FAIL $1: want FUNC $2 $3, got: ${got:-missing}"
    fail=1
  fi
}
expect morvat_test_all WEAK DEFAULT
expect morvat_test_none WEAK DEFAULT
expect morvat_test_local GLOBAL HIDDEN
expect morvat_test_all.a GLOBAL HIDDEN
expect morvat_test_local.V GLOBAL HIDDEN
exit $fail
