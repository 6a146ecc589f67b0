#!/usr/bin/env bash
# Instructions per stereo sample spent inside the engine, counted by callgrind (stable on a busy
# machine, unlike timings). Only Moteur::traiter and what it calls are counted, so feeding the
# samples costs nothing here. The demo voice (through sox) feeds the silence-free cases' last
# line and the blocks with setting changes, whose costliest block is weighed against the median.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
outil="$dossier/bench/velouta-compte"
n=480000
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
voix="$travail/voix.f32"
sox "$racine/resources/voix-demo.wav" -t f32 -c 2 -r 48000 "$voix"

compter() {
  local nom=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$travail/$nom.out" \
    --toggle-collect='velouta::Moteur::traiter*' "$outil" "$@" 2>/dev/null
  total=$(callgrind_annotate "$travail/$nom.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  echo "$nom : $((total / n)) instructions par échantillon stéréo"
}

for cas in split wide listen sorties silence; do
  compter "$cas" "$cas"
done
compter "voix de démonstration" sorties "$voix"

# One dump per block: each part's total is that block's count (the last part, the program's exit,
# is none).
valgrind --tool=callgrind --combine-dumps=yes --callgrind-out-file="$travail/blocs.out" \
  "$outil" reglages "$voix" >/dev/null 2>&1
awk '/^totals:/ { print $2 }' "$travail/blocs.out" | head -n -1 | sort -n | awk '
  { v[NR] = $1 }
  END {
    mediane = v[int((NR + 1) / 2)]
    printf "huit changements de réglage : %d blocs, médiane %d, pire %d, pire / médiane %.2f\n",
      NR, mediane, v[NR], v[NR] / mediane
  }'
