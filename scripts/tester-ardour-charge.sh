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
  ctest --test-dir "$dossier" -R '^Ardour\.(Vst3|Lv2)\.' --output-on-failure >"$dossier/ardour-charge-$run.log" 2>&1
  code=$?
  resultats=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$dossier/ardour-charge-$run.log" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: //')
  echo "tester-ardour-charge : passage $run/$runs : $([ $code -eq 0 ] && echo réussi || echo ÉCHEC) en $(($(date +%s) - debut)) s"
  echo "$resultats" | sed 's/^/    /'
  if [ $code -ne 0 ]; then
    echecs=$((echecs + 1))
    grep -E "ÉCHEC|en échec|PLANTAGE" "$dossier/ardour-charge-$run.log" | head -n 20 | sed 's/^/    /'
    echo "    journal complet : $dossier/ardour-charge-$run.log"
  fi
done
echo "tester-ardour-charge : $((runs - echecs))/$runs passage(s) réussi(s) sous charge"
[ $echecs -eq 0 ]
