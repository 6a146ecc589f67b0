#!/usr/bin/env bash
# Configures and builds Velouta into build/ (or the folder given as VELOUTA_BUILD), as a Release
# build unless VELOUTA_TYPE names another build type.
# Extra arguments are the targets to build; none builds everything.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}

lanceur=()
if command -v ccache >/dev/null 2>&1; then
  lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Relative paths in the cache keys let a fresh clone reuse what an earlier build compiled.
  export CCACHE_BASEDIR="$racine"
fi

cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE="${VELOUTA_TYPE:-Release}" "${lanceur[@]}" ${VELOUTA_CMAKE_OPTIONS:-}
if [ $# -gt 0 ]; then
  cmake --build "$dossier" --target "$@"
else
  cmake --build "$dossier"
fi
