#!/bin/sh
# Checks the shared object's dynamic interface against the golden list:
# the SONAME, no NEEDED entry but the C library (and the dynamic loader),
# exactly the golden symbols exported with their type, binding, size and
# alignment, and no internal (__libkvr_) name exported.
set -eu
lib=$1
golden=$2  # a folder of lists, one per subsystem
# $3 (optional): pairs of names that must be one body
fail=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
say() { echo "$*"; }
bad() { echo "FAIL: $*"; fail=1; }

dyn=$(readelf -dW "$lib")
soname=$(printf '%s\n' "$dyn" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libmorvat.so.5" ] && say "ok   SONAME $soname" || bad "SONAME is '$soname'"

needed=$(printf '%s\n' "$dyn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for n in $needed; do
  case "$n" in
    libc.so.6|ld-linux-x86-64.so.2) say "ok   NEEDED $n" ;;
    *) bad "NEEDED $n: only the C library may be needed" ;;
  esac
done
case " $needed" in *" libc.so.6 "*) ;; *) bad "libc.so.6 is not NEEDED" ;; esac

# Defined dynamic symbols as "name type bind size value".
actual=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT" || $4 == "IFUNC") {
  name = $8; sub(/@.*/, "", name); print name, $4, $5, $3, $2 }' | sort)

expected=$(cat "$golden"/*.txt | grep -v "^[[:space:]]*#" | awk NF | sort)

# __libkvr_ names are internal, except the few that compiled code calls
# (listed in the golden files).
printf '%s\n' "$actual" | awk '{print $1}' | grep '^__libkvr_' | while read -r n; do
  echo "$expected" | awk -v n="$n" '$1 == n {f=1} END {exit !f}' || echo "FAIL: internal symbol $n is exported"
done | grep . && fail=1
# Every golden symbol, as described.
echo "$expected" | while read -r name type bind size align; do
  row=$(printf '%s\n' "$actual" | awk -v n="$name" '$1 == n')
  if [ -z "$row" ]; then echo "FAIL: $name is not exported"; continue; fi
  set -- $row
  if [ "$2" != "$type" ] || [ "$3" != "$bind" ]; then
    echo "FAIL: $name is $2 $3, want $type $bind"; continue
  fi
  if [ "$type" = OBJECT ]; then
    if [ "$4" != "$size" ]; then echo "FAIL: $name has size $4, want $size"; continue; fi
    if [ $((0x$5 % align)) -ne 0 ]; then echo "FAIL: $name at 0x$5 is not aligned to $align"; continue; fi
  fi
  echo "ok   $name $type $bind${size:+ $size}"
done > "$out"
cat "$out"
grep -q '^FAIL' "$out" && fail=1

# Nothing exported that the golden list does not name.
for n in $(printf '%s\n' "$actual" | awk '{print $1}'); do
  echo "$expected" | awk -v n="$n" '$1 == n {f=1} END {exit !f}' || bad "$n is exported but not in the golden list"
done

# Second names of one body: each pair must be exported at one address.
if [ -n "${3:-}" ]; then
  grep -v '^[[:space:]]*#' "$3" | awk NF | while read -r a b; do
    va=$(printf '%s\n' "$actual" | awk -v n="$a" '$1 == n {print $5}')
    vb=$(printf '%s\n' "$actual" | awk -v n="$b" '$1 == n {print $5}')
    if [ -n "$va" ] && [ "$va" = "$vb" ]; then echo "ok   $a is $b"
    else echo "FAIL: $a and $b are not one body"; fi
  done > "$out"
  cat "$out"
  grep -q '^FAIL' "$out" && fail=1
fi
exit $fail
