#!/bin/sh
# Checks the public header against the golden lists:
# 1. it compiles alone as C99, C11, C++11 and C++20 without a warning
#    (-Wall -Wextra -pedantic);
# 2. it declares every exported routine and data object that C can call,
#    as a function or as data as the golden list says, and nothing that the
#    library does not export (variants with a point in their name are
#    declared under a C name with an assembler label);
# 3. a C and a C++ program that take the address of every declared name
#    link against the shared object and run.
# Routines with a register contract of their own (operands in fixed
# registers) are described in the header's comments only: they must not be
# declared as C functions.
set -eu
cc=$1       # C compiler
cxx=$2      # C++ compiler
incdir=$3   # folder of morvat.h
golden=$4   # folder of golden lists
lib=$5      # the shared object
work=$6     # scratch folder

# The register-contract routines, as an extended regular expression.
register_contract='^(__qalto_sse2_[a-z]+|__qalto_sse4_[a-z]+|__qalto_ssse3_st[rp][a-z]*|__cvt[iu]64to[ds]p_sse2)$'

fail=0
bad() { echo "FAIL: $*"; fail=1; }
mkdir -p "$work"
warn="-Wall -Wextra -pedantic -Werror"

# 1. The header alone.
printf '#include "morvat.h"\n' > "$work/alone.c"
for std in c99 c11; do
  # shellcheck disable=SC2086
  if $cc -std=$std $warn -I"$incdir" -c "$work/alone.c" -o "$work/alone.o"; then
    echo "ok   compiles as $std"
  else
    bad "morvat.h does not compile cleanly as $std"
  fi
done
for std in c++11 c++20; do
  # shellcheck disable=SC2086
  if $cxx -x c++ -std=$std $warn -I"$incdir" -c "$work/alone.c" -o "$work/alone.o"; then
    echo "ok   compiles as $std"
  else
    bad "morvat.h does not compile cleanly as $std"
  fi
done

# 2. What the header declares: "link-name c-name FUNC|OBJECT" for every
# declaration that carries MORVAT_API, read from the preprocessed header
# (so that comments do not count and macros are expanded).
$cc -E -P -DMORVAT_API=@MORVAT_API@ -I"$incdir" "$work/alone.c" > "$work/header.i"
awk 'BEGIN { RS = ";" }
index($0, "@MORVAT_API@") {
  d = substr($0, index($0, "@MORVAT_API@") + 12)
  gsub(/[\n\t]/, " ", d)
  while (match(d, /__attribute__ *\(\(([^()]|\([^()]*\))*\)\)/))
    d = substr(d, 1, RSTART - 1) " " substr(d, RSTART + RLENGTH)
  link = ""
  if (match(d, /__asm__ *\([^)]*\)/)) {  # "a" "b" strings joined
    link = substr(d, RSTART, RLENGTH)
    sub(/^__asm__ *\(/, "", link)
    gsub(/[") ]/, "", link)
    d = substr(d, 1, RSTART - 1)
  }
  kind = "OBJECT"
  if ((p = index(d, "("))) { kind = "FUNC"; d = substr(d, 1, p - 1) }
  else if ((p = index(d, "["))) d = substr(d, 1, p - 1)
  sub(/[^A-Za-z0-9_]+$/, "", d)
  if (!match(d, /[A-Za-z_][A-Za-z0-9_]*$/)) { print "?", d, "?"; next }
  name = substr(d, RSTART)
  print (link != "" ? link : name), name, kind
}' "$work/header.i" | sort > "$work/declared.txt"

cat "$golden"/*.txt | grep -v '^[[:space:]]*#' | awk 'NF { print $1, $2 }' | sort > "$work/golden.txt"

awk -v rc="$register_contract" '
  FNR == NR { decl[$1] = $3; next }
  {
    name = $1; type = $2; seen[name] = 1
    if (name ~ rc) {
      if (name in decl) print "FAIL: " name " has a register contract but is declared as a C function"
      else print "ok   " name " (register contract, described in a comment)"
    } else if (!(name in decl)) print "FAIL: " name " (" type ") is not declared in morvat.h"
    else if (decl[name] != type) print "FAIL: " name " is declared as " decl[name] ", exported as " type
    else print "ok   " name " declared (" type ")"
  }
  END { for (n in decl) if (!(n in seen)) print "FAIL: " n " is declared in morvat.h but not exported" }
' "$work/declared.txt" "$work/golden.txt" > "$work/coverage.txt"
cat "$work/coverage.txt"
grep -q '^FAIL' "$work/coverage.txt" && fail=1

# 3. Every declared name, taken by address in C and in C++ and resolved
# against the shared object.
{
  echo '#include <stdio.h>'
  echo '#include "morvat.h"'
  echo 'typedef void (*any_fn)(void);'
  echo 'static const any_fn functions[] = {'
  awk '$3 == "FUNC" { print "  (any_fn)" $2 "," }' "$work/declared.txt"
  echo '};'
  echo 'static const void *const objects[] = {'
  awk '$3 == "OBJECT" { print "  (const void *)&" $2 "," }' "$work/declared.txt"
  echo '};'
  echo 'int main(void) {'
  echo '  unsigned long n = 0, i;'
  echo '  for (i = 0; i < sizeof functions / sizeof functions[0]; i++) n += functions[i] != 0;'
  echo '  for (i = 0; i < sizeof objects / sizeof objects[0]; i++) n += objects[i] != 0;'
  printf '%s\n' '  printf("%lu names resolved\n", n);'
  echo '  return n == sizeof functions / sizeof functions[0] + sizeof objects / sizeof objects[0] ? 0 : 1;'
  echo '}'
} > "$work/every_name.c"
libdir=$(dirname "$lib")
# shellcheck disable=SC2086
if $cc -std=c99 $warn -I"$incdir" "$work/every_name.c" "$lib" -Wl,-rpath,"$libdir" \
     -o "$work/every_name_c" && "$work/every_name_c"; then
  echo "ok   every declared name links from C"
else
  bad "the C program with every declared name does not link or run"
fi
# shellcheck disable=SC2086
if $cxx -x c++ -std=c++11 $warn -I"$incdir" "$work/every_name.c" -x none "$lib" \
     -Wl,-rpath,"$libdir" -o "$work/every_name_cxx" && "$work/every_name_cxx"; then
  echo "ok   every declared name links from C++"
else
  bad "the C++ program with every declared name does not link or run"
fi
exit $fail
