#!/usr/bin/env bash
# The renderer on a folder of takes, one file at a time (--jobs 1) and on every core (the
# default), by wall-clock time: run it on a quiet machine, it is a measurement, not a test.
# Usage: bench/rendu-parallele.sh [number of takes, default 4] [repeats of the demo voice per take,
# default 4]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
rendu=${VELOUTA_BUILD:-$racine/build}/tools/velouta-render
prises=${1:-4}
repetitions=${2:-4}
[ -x "$rendu" ] || { echo "velouta-render absent : lancez d'abord scripts/construire.sh" >&2; exit 1; }

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
voix=()
for ((r = 0; r < repetitions; r++)); do voix+=("$racine/resources/voix-demo.wav"); done
for ((k = 1; k <= prises; k++)); do sox "${voix[@]}" "$travail/prise$k.wav"; done

mesurer() {
  rm -rf "$travail/doux"
  local debut fin
  debut=$(date +%s.%N)
  "$rendu" "$travail"/prise*.wav --dossier "$travail/doux" "$@" > /dev/null
  fin=$(date +%s.%N)
  echo "$fin - $debut" | bc -l
}

duree=$(soxi -D "$travail/prise1.wav")
seq1=$(mesurer --jobs 1)
par=$(mesurer)
printf 'velouta-render : %d prises de %.1f s, %d cœurs\n' "$prises" "$duree" "$(nproc)"
printf '  une à la fois (--jobs 1) : %.2f s\n' "$seq1"
printf '  en parallèle (défaut)    : %.2f s\n' "$par"
printf '  accélération             : %.2f×\n' "$(echo "$seq1 / $par" | bc -l)"
