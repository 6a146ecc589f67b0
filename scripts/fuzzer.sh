#!/usr/bin/env bash
# Builds the sanitized clang configuration (AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage) and runs each fuzz target for a bounded time on its committed corpus and
# regression cases. A crash, leak, hang or failed property stops the run, its input kept under
# build-asan/fuzz/trouvailles/.
# Usage: scripts/fuzzer.sh [seconds per target, default 60] [targets...]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
duree=${1:-60}
shift || true
cibles=("$@")
[ ${#cibles[@]} -gt 0 ] || cibles=(etat trames rendu)
dossier="$racine/build-asan"

bash "$racine/scripts/installer-dependances.sh" tests
VELOUTA_BUILD="$dossier" VELOUTA_CMAKE_OPTIONS="-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVELOUTA_ASAN=ON -DVELOUTA_FUZZ=ON -DVELOUTA_BENCH=OFF" \
  bash "$racine/scripts/construire.sh" "${cibles[@]/#/velouta-fuzz-}"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 suppressions=$racine/scripts/ubsan.supp"
for cible in "${cibles[@]}"; do
  travail="$dossier/fuzz/travail/$cible"
  trouvailles="$dossier/fuzz/trouvailles/$cible"
  mkdir -p "$travail" "$trouvailles"
  regressions=()
  [ -d "$racine/fuzz/regressions/$cible" ] && regressions=("$racine/fuzz/regressions/$cible")
  journal="$dossier/fuzz/$cible.log"
  # A stuck input fails after 20 s. The renderer's gets a minute: a FLAC file of a few kilobytes
  # may rightly announce minutes of audio (no frame holds more than 65535 samples in ten bytes),
  # which the renderer must process, and that takes over ten seconds in this instrumented build.
  delai=20
  [ "$cible" = rendu ] && delai=60
  # The state's target hosts the built bundles, whose threads (each instance's message thread,
  # link and feed) the leak checker must stop to look for leaks; its tracer then faults now and
  # then here ("Tracer caught signal 11", in most runs of a minute), a failure of the checker, not
  # of the code. That target runs without the leak checker: the same readers are checked for leaks
  # by the sanitized test suite, which restores the same hostile states through the same doors.
  options_asan=$ASAN_OPTIONS
  [ "$cible" = etat ] && options_asan="detect_leaks=0"
  if ! ASAN_OPTIONS="$options_asan" "$dossier/fuzz/velouta-fuzz-$cible" -max_total_time="$duree" -timeout="$delai" -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$trouvailles/" \
       "$travail" "$racine/fuzz/corpus/$cible" "${regressions[@]}" >"$journal" 2>&1; then
    tail -n 60 "$journal"
    echo "Fuzz : ÉCHEC de velouta-fuzz-$cible, entrée gardée dans $trouvailles"
    exit 1
  fi
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$journal" | grep -o '[0-9]*$' || echo '?')
  echo "Fuzz : velouta-fuzz-$cible propre, $executions exécutions"
done
