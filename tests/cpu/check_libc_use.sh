#!/bin/sh
# The detector and its environment reader use no C-library routine but the
# system-call entry: they run inside resolvers, possibly before the C
# library is ready. Arguments: the library's object files.
set -eu
fail=0
for obj in "$@"; do
  case "$obj" in
    */cpu_feature_disp.cpp.o|*/cpu_feature_disp_entry.S.o|*/libkvr_libc_impl.cpp.o|*/processor.cpp.o) ;;
    *) continue ;;
  esac
  for sym in $(nm -u "$obj" | awk '{print $2}'); do
    case "$sym" in
      syscall|_GLOBAL_OFFSET_TABLE_|__libkvr_*|_ZN6morvat*) ;;
      *) echo "FAIL: $(basename "$obj") uses $sym"; fail=1 ;;
    esac
  done
  echo "checked $(basename "$obj")"
done
exit $fail
