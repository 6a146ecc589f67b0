#!/usr/bin/env bash
# Fails, listing them, when any of the project's C++ sources differs from what .clang-format
# makes of it. The fix is `clang-format -i` on the files listed.
set -euo pipefail
cd "$(dirname "$0")/.."
# clang-format is one of the test tools, which the main job does not install.
bash scripts/installer-dependances.sh tests

ecarts=()
while IFS= read -r fichier; do
  clang-format "$fichier" | cmp -s - "$fichier" || ecarts+=("$fichier")
done < <(git ls-files '*.cpp' '*.h')

if [ ${#ecarts[@]} -gt 0 ]; then
  echo "Format : ${#ecarts[@]} fichier(s) ne suivent pas .clang-format :" >&2
  printf '  %s\n' "${ecarts[@]}" >&2
  exit 1
fi
echo "Format : tous les sources suivent .clang-format ($(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))."
