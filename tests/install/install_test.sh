#!/bin/sh
# Installs the build into a fresh prefix and uses it as a user would: the
# files in their places, the examples built against the installed copy
# through pkg-config and through find_package(morvat) and run, and the
# message catalogue found under the documented NLSPATH.
#
# install_test.sh BUILD SOURCE WORK LIBDIR INCLUDEDIR DATADIR BINDIR MANDIR [FLAGS]
# (the folders relative to the prefix as GNUInstallDirs gave them; FLAGS:
# compiler and linker flags for everything built here, e.g. sanitizers)
set -eu
build=$1 source=$2 work=$3
libdir=$4 includedir=$5 datadir=$6 bindir=$7 mandir=$8
flags=${9:-}

fail=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; fail=1; }
check() {  # check DESCRIPTION COMMAND...
  what=$1; shift
  if "$@" >"$work/out" 2>&1; then ok "$what"; else bad "$what"; sed 's/^/     /' "$work/out"; fi
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }

# --- The files ----------------------------------------------------------
lib=$prefix/$libdir/libmorvat.so.5
for f in "$lib" "$prefix/$includedir/morvat.h" "$prefix/$bindir/morvat-info" \
         "$prefix/$mandir/man1/morvat-info.1" "$prefix/$libdir/pkgconfig/morvat.pc" \
         "$prefix/$libdir/cmake/morvat/morvatConfig.cmake" \
         "$prefix/$libdir/cmake/morvat/morvatConfigVersion.cmake" \
         "$prefix/$datadir/locale/C/LC_MESSAGES/kvr_msg.cat"; do
  [ -f "$f" ] && ok "installed ${f#$prefix/}" || bad "missing ${f#$prefix/}"
done
[ "$(readlink "$prefix/$libdir/libmorvat.so")" = libmorvat.so.5 ] &&
  ok "libmorvat.so links to libmorvat.so.5" || bad "libmorvat.so is not a link to libmorvat.so.5"
cmp -s "$prefix/$datadir/locale/en/LC_MESSAGES/kvr_msg.cat" "$prefix/$datadir/locale/C/LC_MESSAGES/kvr_msg.cat" &&
  ok "English locales share the catalogue" || bad "no catalogue under locale/en"
check "installed morvat-info runs" "$prefix/$bindir/morvat-info" --json

# --- The examples, built against the installed copy ----------------------
examples="startup_memcpy matmul traceback"

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
case $(pkg-config --modversion morvat 2>&1) in
  5.*) ok "pkg-config knows morvat 5" ;;
  *) bad "pkg-config: $(pkg-config --modversion morvat 2>&1)" ;;
esac
nlspath_pc=$(pkg-config --variable=nlspath morvat)

# Through pkg-config, with the examples' Makefile.
mkdir -p "$work/pc"
check "examples built through pkg-config" make -C "$source/examples" -s O="$work/pc" \
  EXAMPLES="$examples" CFLAGS="$flags" FFLAGS="$flags" LDFLAGS="$flags"

# Through find_package, with the examples' CMakeLists.txt.
check "examples configured through find_package" cmake -S "$source/examples" -B "$work/cm" \
  -DCMAKE_PREFIX_PATH="$prefix" -DMORVAT_EXAMPLES="$(echo $examples | tr ' ' ';')" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_Fortran_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
check "examples built through find_package" cmake --build "$work/cm"

# Every program must load the installed library, not the build's.
loads_installed() {
  LD_TRACE_LOADED_OBJECTS=1 "$1" | grep -q "libmorvat.so.5 => $lib "
}

for way in pc cm; do
  for name in $examples; do
    prog=$work/$way/$name
    [ -x "$prog" ] || { bad "$way/$name was not built"; continue; }
    loads_installed "$prog" && ok "$way/$name loads the installed library" ||
      bad "$way/$name does not load $lib"
    status=0
    # The trace is rendered from the fault handler, as the library intends,
    # though rendering opens files and the catalogue (not async-signal-safe;
    # the process is ending): the thread sanitizer is told to accept that.
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_signal_unsafe=0" \
      "$prog" >"$work/out" 2>&1 || status=$?
    case $name in
      traceback)
        # The handler writes the trace and ends the run as failed; the
        # faulting routine, its caller and main follow each other (first,
        # unless a sanitizer's signal delivery adds frames before them).
        routines=" $(sed -n 's/^Routine name:  //p' "$work/out" | tr '\n' ' ')"
        if [ $status -eq 1 ] && grep -q "^Traceback symbolic or hex stack dump follows:" "$work/out" &&
           case $routines in *" store_into run main "*) true ;; *) false ;; esac; then
          ok "$way/$name printed a traceback from its fault handler"
        else
          bad "$way/$name (status $status)"; sed 's/^/     /' "$work/out"
        fi ;;
      *)
        [ $status -eq 0 ] && ok "$way/$name: $(cat "$work/out")" ||
          { bad "$way/$name (status $status)"; sed 's/^/     /' "$work/out"; } ;;
    esac
  done
done

# --- The package's version and the catalogue -------------------------------
check "find_package(morvat 5) finds the target" cmake -S "$source/tests/install/package" \
  -B "$work/package" -DCMAKE_PREFIX_PATH="$prefix" -DMORVAT_WANT_VERSION=5 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
check "the catalogue probe built through find_package" cmake --build "$work/package"
if cmake -S "$source/tests/install/package" -B "$work/package6" -DCMAKE_PREFIX_PATH="$prefix" \
     -DMORVAT_WANT_VERSION=6 >"$work/out" 2>&1; then
  bad "find_package(morvat 6) accepted version 5"
else
  ok "find_package(morvat 6) refuses version 5"
fi
nlspath_cm=$(sed -n 2p "$work/package/package.txt" 2>/dev/null || true)
[ "$nlspath_cm" = "$nlspath_pc" ] && ok "both packages state NLSPATH=$nlspath_pc" ||
  bad "NLSPATH differs: pkg-config '$nlspath_pc', CMake '$nlspath_cm'"

# The probe's failing start-up check prints its report with status 1; the
# catalogue it opened must be the installed one for the locales a user
# sets, and not that one without NLSPATH (the prefix is not the system's).
catalogue=$(cd "$prefix/$datadir/locale/C/LC_MESSAGES" && pwd -P)/kvr_msg.cat
probe=$work/package/catalogue_probe
for lang in unset C C.UTF-8 en_US.UTF-8 en_GB; do
  status=0
  if [ $lang = unset ]; then
    env -u LANG -u LC_ALL -u LC_MESSAGES NLSPATH="$nlspath_pc" "$probe" >"$work/out" 2>"$work/err" || status=$?
  else
    env -u LC_ALL -u LC_MESSAGES LANG=$lang NLSPATH="$nlspath_pc" "$probe" >"$work/out" 2>"$work/err" || status=$?
  fi
  if [ $status -eq 1 ] && grep -qx "catalogue: $catalogue" "$work/out" &&
     grep -q "^Fatal Error: This program was not built to run on the processor in your system.$" "$work/err"; then
    ok "LANG $lang: the installed catalogue is used"
  else
    bad "LANG $lang (status $status)"; sed 's/^/     /' "$work/out" "$work/err"
  fi
done
status=0
env -u NLSPATH LANG=C "$probe" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 1 ] && grep -q "^catalogue: " "$work/out" && ! grep -q "$catalogue" "$work/out" &&
  ok "without NLSPATH the prefix's catalogue is not found" ||
  { bad "without NLSPATH (status $status)"; sed 's/^/     /' "$work/out"; }

exit $fail
