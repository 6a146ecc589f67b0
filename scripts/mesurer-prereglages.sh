#!/usr/bin/env bash
# Renders every factory preset on the two bundled voices and prints, as a Markdown table, what
# each does to their sibilants and to the rest (velouta-sifflantes, energy-weighted change in dB;
# negative: reduced). The README's preset table is made with it.
#
# Usage: scripts/mesurer-prereglages.sh [BUILD]   (BUILD: the build folder, build/ by default)
#
# The presets' identifiers are read from processor/Prereglages.h, their values from the renderer
# itself (--preset), so the table stays the one place they are written. A renderer built before
# --preset existed gets the row's values as explicit options instead, and a note says so.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=$(cd "${1:-$racine/build}" && pwd)
rendu="$dossier/tools/velouta-render"
mesure="$dossier/tools/velouta-sifflantes"
table="$racine/processor/Prereglages.h"
voix=("$racine/resources/voix-demo.wav" "$racine/tests/donnees/voix-chantee.wav")

for programme in "$rendu" "$mesure"; do
  [ -x "$programme" ] || { echo "Erreur : $programme manque ; construire d'abord." >&2; exit 1; }
done

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT

# The table's rows, one per line: each opens with its identifier's string.
lignes=$(grep -E '^[[:space:]]*\{"[a-z0-9-]+",' "$table")
[ -n "$lignes" ] || { echo "Erreur : aucun préréglage lu dans $table." >&2; exit 1; }

# Read whole first: grep -q stopping early would break the renderer's pipe and, under pipefail,
# pass for a renderer without the option.
aide=$("$rendu" --help 2>&1 || true)
avecPreset=false
grep -q -- '--preset' <<<"$aide" && avecPreset=true
$avecPreset || echo "Note : ce velouta-render n'a pas --preset ; les valeurs sont lues dans $table." >&2

# The row's seven values, in the parameters' table order, as the renderer's options.
options_de_la_ligne() {
  local v
  read -r -a v <<<"$(sed -E 's/.*\{([^{}]*)\}\},?[[:space:]]*$/\1/; s/f//g; s/,/ /g' <<<"$1")"
  [ ${#v[@]} -eq 7 ] || { echo "Erreur : ligne illisible : $1" >&2; exit 1; }
  printf -- '--threshold %s --frequency %s --range %s --mode %s --output %s --mix %s' \
    "${v[0]}" "${v[1]}" "${v[2]}" "$([ "${v[3]%.*}" = 1 ] && echo wide || echo split)" \
    "${v[5]}" "$(printf '%.0f' "${v[6]}")"
  [ "${v[4]%.*}" = 1 ] && printf ' --listen'
  return 0
}

# dB with the typographic minus, for the README.
db() {
  case "$1" in
    -) echo "–" ;;
    -*) echo "−${1#-} dB" ;;
    *) echo "$1 dB" ;;
  esac
}

entete="| preset | name"
trait="|---|---"
for v in "${voix[@]}"; do
  nom=$(basename "$v" .wav)
  entete+=" | $nom: sibilants | $nom: rest"
  trait+="|---:|---:"
done
echo "$entete |"
echo "$trait|"

while IFS= read -r ligne; do
  id=$(sed -E 's/^[[:space:]]*\{"([^"]+)".*/\1/' <<<"$ligne")
  nom=$(sed -E 's/^[[:space:]]*\{"[^"]+",[[:space:]]*"([^"]+)".*/\1/' <<<"$ligne")
  if $avecPreset; then
    options=(--preset "$id")
  else
    read -r -a options <<<"$(options_de_la_ligne "$ligne")"
  fi
  cellules="| \`$id\` | $nom"
  for v in "${voix[@]}"; do
    sortie="$travail/$(basename "$v")"
    "$rendu" "$v" "$sortie" "${options[@]}" --quiet
    read -r sifflantes reste < <("$mesure" "$v" "$sortie" |
      awk '$1 == "sifflantes" { s = $3 } $1 == "reste" { r = $3 } END { print s, r }')
    cellules+=" | $(db "$sifflantes") | $(db "$reste")"
  done
  echo "$cellules |"
done <<<"$lignes"
