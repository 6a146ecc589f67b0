#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs the whole suite in it (or the tests a gtest filter
# picks), then the stress host once on each instrumented bundle.
# Usage: scripts/tester-sanitiseur.sh tsan|asan [gtest filter]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
genre=${1:-tsan}
# The AddressSanitizer build is clang's, with the fuzzer's coverage: scripts/fuzzer.sh reuses it.
case "$genre" in
  tsan) option=-DVELOUTA_TSAN=ON ;;
  asan) option="-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVELOUTA_ASAN=ON -DVELOUTA_FUZZ=ON" ;;
  *) echo "Usage : $0 tsan|asan [filtre]" >&2; exit 2 ;;
esac
filtre=${2:-*}
dossier="$racine/build-$genre"

bash "$racine/scripts/installer-dependances.sh" tests
VELOUTA_BUILD="$dossier" VELOUTA_CMAKE_OPTIONS="$option -DVELOUTA_BENCH=OFF" \
  bash "$racine/scripts/construire.sh" velouta-tests velouta-stress

# Halt on the first report, so that a race fails the run instead of scrolling by.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$racine/scripts/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export LSAN_OPTIONS="suppressions=$racine/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 suppressions=$racine/scripts/ubsan.supp"
cd "$dossier/tests"
./velouta-tests --gtest_filter="$filtre"

# The stress host on both instrumented bundles, one seed each.
# LeakSanitizer's own tracer sometimes dies at the host's exit, after every check passed and
# before any leak is looked for ("LeakSanitizer has encountered a fatal error"): that run proves
# nothing either way and is run again, twice at most. A leak, a sanitizer's report or a failed
# check fails at once.
if [ "$filtre" = '*' ]; then
  journal="$dossier/Testing/Temporary/LastTest.log"
  for essai in 1 2 3; do
    ctest --test-dir "$dossier" -R '^Stress\..*graine1$' --output-on-failure --timeout 900 &&
      break
    if [ "$essai" = 3 ] || ! grep -q 'LeakSanitizer has encountered a fatal error' "$journal" ||
      grep -qi 'ERROR: \(Leak\|Address\|Thread\)Sanitizer\|runtime error:\|échec' "$journal"; then
      exit 1
    fi
    echo "tester-sanitiseur : le traceur de LeakSanitizer est mort à la sortie ; nouvel essai"
  done
fi
