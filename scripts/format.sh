#!/usr/bin/env bash
# Applies .clang-format in place: to the given files, or to every file the
# format check covers (scripts/format-files.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/format-files.sh"
cf=$(morvat_clang_format) || { echo "format: clang-format 14 is not installed" >&2; exit 2; }

if (($#)); then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(morvat_format_files)
fi
"$cf" --style="file:$root/.clang-format" -i "${files[@]}"
