#!/usr/bin/env bash
# Lists the files the format check covers: the tracked C and C++ sources and
# headers, and the .inc files that C or C++ code includes (the other .inc
# files are assembler). Sourced by check-format.sh and format.sh.
morvat_format_files() {
  git ls-files -- '*.c' '*.cc' '*.cpp' '*.h'
  local inc
  while IFS= read -r inc; do
    if git grep -q -E "#include \"([^\"]*/)?$(basename "$inc")\"" -- '*.c' '*.cc' '*.cpp' '*.h' '*.inc'; then
      # Included by C or C++ only if no assembler file includes it.
      git grep -q -E "#include \"([^\"]*/)?$(basename "$inc")\"" -- '*.S' || echo "$inc"
    fi
  done < <(git ls-files -- '*.inc')
}

# clang-format 14, under either of its Debian names.
morvat_clang_format() {
  local c
  for c in clang-format-14 clang-format; do
    if command -v "$c" >/dev/null; then
      echo "$c"
      return 0
    fi
  done
  return 1
}
