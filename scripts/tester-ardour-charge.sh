#!/usr/bin/env bash
# Runs the Ardour tests (both formats, every kind of track) several times in a row while every
# core is kept busy, as on a machine shared with a build: Ardour's realignment of its routes, the
# plug-in's preparation and the exports then all run late, which is what the tests' waits must
# survive. Prints each run's result; fails if any run failed.
#
# Usage: tester-ardour-charge.sh [BUILD [RUNS]]
#   BUILD: the build folder (default build/, or VELOUTA_BUILD); RUNS: how many runs (default 3).
#   VELOUTA_CHARGE: how many busy loops (default: one per core, nproc).
set -uo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${1:-${VELOUTA_BUILD:-$racine/build}}
runs=${2:-3}
boucles=${VELOUTA_CHARGE:-$(nproc)}

[ -f "$dossier/CTestTestfile.cmake" ] || {
  echo "tester-ardour-charge : $dossier n'est pas un dossier de construction configuré" >&2
  exit 2
}

# The load stops with the script, however it ends.
charge=()
arreter_charge() {
  [ ${#charge[@]} -eq 0 ] || kill "${charge[@]}" 2>/dev/null
  wait "${charge[@]}" 2>/dev/null
  charge=()
}
trap arreter_charge EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$boucles"); do
  bash -c 'while :; do :; done' &
  charge+=($!)
done
echo "tester-ardour-charge : $boucles boucle(s) de calcul sur $(nproc) cœur(s)"

echecs=0
for run in $(seq "$runs"); do
  debut=$(date +%s)
  journal=$dossier/ardour-charge-$run.log
  # Verbose, so that the stages' waits for Ardour's latencies stay in the log.
  ctest --test-dir "$dossier" -R '^Ardour\.(Vst3|Lv2)\.' -V >"$journal" 2>&1
  code=$?
  echo "tester-ardour-charge : passage $run/$runs : $([ $code -eq 0 ] && echo réussi || echo ÉCHEC) en $(($(date +%s) - debut)) s"
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$journal" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: /    /'
  attentes=$(grep -c "latences d'Ardour alignées en" "$journal")
  longue=$(sed -n "s/.*latences d'Ardour alignées en \([0-9.]*\) s.*/\1/p" "$journal" | sort -g | tail -n 1)
  desaccords=$(grep "latences d'Ardour en désaccord" "$journal" | sed 's/^[0-9]*: velouta-ardour : //' | sort | uniq -c)
  echo "    $attentes attente(s) des latences d'Ardour, la plus longue ${longue:-?} s ; désaccords vus : ${desaccords:+$'\n'}${desaccords:-aucun}"
  if [ $code -ne 0 ]; then
    echecs=$((echecs + 1))
    grep -E "ÉCHEC|en échec|PLANTAGE" "$journal" | head -n 20 | sed 's/^/    /'
    echo "    journal complet : $journal"
  fi
done
echo "tester-ardour-charge : $((runs - echecs))/$runs passage(s) réussi(s) sous charge"
[ $echecs -eq 0 ]
