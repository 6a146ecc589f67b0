#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs the suites where threads meet.
# Usage: scripts/tester-sanitiseur.sh tsan|asan [gtest filter]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
genre=${1:-tsan}
case "$genre" in
  tsan) option=-DVELOUTA_TSAN=ON; filtre_defaut='Mesures.*:Reseau*:Auto*' ;;
  asan) option=-DVELOUTA_ASAN=ON; filtre_defaut='*' ;;
  *) echo "Usage : $0 tsan|asan [filtre]" >&2; exit 2 ;;
esac
filtre=${2:-$filtre_defaut}
dossier="$racine/build-$genre"

bash "$racine/scripts/installer-dependances.sh"
VELOUTA_BUILD="$dossier" VELOUTA_CMAKE_OPTIONS="$option -DVELOUTA_BENCH=OFF" \
  bash "$racine/scripts/construire.sh" velouta-tests

# Halt on the first report, so that a race fails the run instead of scrolling by.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
cd "$dossier/tests"
./velouta-tests --gtest_filter="$filtre"
