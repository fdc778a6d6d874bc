#!/usr/bin/env bash
# Checks that the C++ files under src/, tests/, tools/ and bench/ follow .clang-format;
# lists the files that do not and fails. Reformat one with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is needed (apt-get install clang-format)"; exit 1; }
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' \
                                     'tools/*.cpp' 'tools/*.h' 'tools/*.c' 'bench/*.cpp' 'bench/*.h' 'bench/*.c')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'Not formatted: %s\n' "${bad[@]}"
  echo "${#bad[@]} of ${#files[@]} files need clang-format."
  exit 1
fi
echo "All ${#files[@]} files are formatted."
