#!/usr/bin/env bash
# Builds everything but the benches as a Debug build, the framework's modules and the plug-in
# bundles included, so that the framework's assertions run, and runs the whole suite there (the
# stress host's seeds included). A failed assertion fails its test: the Debug tests look for the
# framework's message, and VELOUTA_ASSERTIONS_FATALES makes every program stop on one, with its
# stack, unless scripts/assertions-juce.supp lists it as a framework fault.
# Usage: scripts/tester-debug.sh [ctest arguments, e.g. -R Stress]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier="$racine/build-debug"

bash "$racine/scripts/installer-dependances.sh" tests
VELOUTA_BUILD="$dossier" VELOUTA_TYPE=Debug \
  VELOUTA_CMAKE_OPTIONS="-DVELOUTA_ASSERTIONS_FATALES=ON -DVELOUTA_BENCH=OFF ${VELOUTA_CMAKE_OPTIONS:-}" \
  bash "$racine/scripts/construire.sh"

# The other LV2 hosts' suites, memcheck and the traced runs happen in the Release build only:
# tests/CMakeLists.txt says why.
ctest --test-dir "$dossier" --output-on-failure --timeout 900 -LE "hote-lv2|valgrind|sous-strace" "$@"
