#!/usr/bin/env bash
# Memory errors of ours inside a real DAW: one export stage per format in headless Ardour under
# valgrind's memcheck, on the Release build's bundles (tests/ardour/tester-ardour.sh,
# VELOUTA_VALGRIND). A sanitizer cannot run there: Ardour's Lua session tool hangs at start-up with
# the AddressSanitizer runtime preloaded.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
bash "$racine/scripts/installer-dependances.sh" tests
[ -d "$dossier" ] || bash "$racine/scripts/construire.sh"
# A folder the main job alone configured has no tests: that must fail, not pass with none run.
ctest --test-dir "$dossier" -L valgrind --output-on-failure --no-tests=error
