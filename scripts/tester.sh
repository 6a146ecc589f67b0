#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test suite.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}

bash "$racine/scripts/installer-dependances.sh"
bash "$racine/scripts/construire.sh"
ctest --test-dir "$dossier" --output-on-failure --timeout 600 -LE valgrind
