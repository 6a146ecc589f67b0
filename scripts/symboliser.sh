#!/usr/bin/env bash
# Turns the stack that a fatal framework assertion of a Debug build prints (lines such as
# "/path/velouta-stress(+0x9f82d)[0x55b05b04382d]") into functions, files and lines; other lines
# pass through. Usage: scripts/symboliser.sh < output   (e.g. build-debug/Testing/Temporary/LastTest.log)
set -euo pipefail
while IFS= read -r ligne; do
  if [[ $ligne =~ ^([^\( ]+)\(\+(0x[0-9a-f]+)\)\[0x[0-9a-f]+\]$ ]]; then
    echo "  $(addr2line -e "${BASH_REMATCH[1]}" -f -C -p "${BASH_REMATCH[2]}" 2>/dev/null || echo "${ligne}")"
  else
    printf '%s\n' "$ligne"
  fi
done
