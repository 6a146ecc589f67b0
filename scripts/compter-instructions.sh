#!/usr/bin/env bash
# Instructions per stereo sample spent inside the engine, counted by callgrind (stable on a busy
# machine, unlike timings). Only Moteur::traiter and what it calls are counted, so feeding the
# samples costs nothing here.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
outil="$dossier/bench/velouta-compte"
n=480000
for cas in split wide listen sorties; do
  sortie=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$sortie" \
    --toggle-collect='velouta::Moteur::traiter*' "$outil" "$cas" 2>/dev/null
  total=$(callgrind_annotate "$sortie" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  rm -f "$sortie"
  echo "$cas : $(( total / n )) instructions par échantillon stéréo"
done
