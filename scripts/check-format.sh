#!/usr/bin/env bash
# Checks that C and C++ files follow .clang-format: the given files, or
# every file the check covers (scripts/format-files.sh). Lists each file that
# differs and exits 1; 0 when all conform. scripts/format.sh applies the
# style.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/format-files.sh"
cf=$(morvat_clang_format) || { echo "check-format: clang-format 14 is not installed" >&2; exit 2; }

if (($#)); then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(morvat_format_files)
fi
# One run over all files; each difference is reported as
# "file:line:col: error: code should be clang-formatted".
out=$("$cf" --style="file:$root/.clang-format" --dry-run --Werror "${files[@]}" 2>&1) && status=0 || status=$?
bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u || true)
if ((status)) || [ -n "$bad" ]; then
  [ -n "$bad" ] && sed 's/^/not formatted: /' <<<"$bad"
  [ -z "$bad" ] && echo "$out"
  echo "check-format: $(grep -c . <<<"$bad") of ${#files[@]} files differ from .clang-format (scripts/format.sh applies it)"
  exit 1
fi
echo "check-format: ${#files[@]} files conform"
