#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the whole test suite.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}

bash "$racine/scripts/installer-dependances.sh" tests
# After the main job, whose configuration left them out, the tests and benches come back here.
VELOUTA_CMAKE_OPTIONS="-DVELOUTA_TESTS=ON -DVELOUTA_BENCH=ON ${VELOUTA_CMAKE_OPTIONS:-}" \
  bash "$racine/scripts/construire.sh"
ctest --test-dir "$dossier" --output-on-failure --timeout 600 -LE valgrind
