#!/usr/bin/env bash
# Renders every factory preset on the two bundled voices and prints, as a Markdown table, each
# preset's settings and what it does to the voices' sibilants and to the rest (velouta-sifflantes,
# energy-weighted change in dB; negative: reduced). The README's preset table is made with it.
#
# Usage: scripts/mesurer-prereglages.sh [BUILD]   (BUILD: the build folder, build/ by default)
#
# The presets and their names come from the renderer's --help, their values from the renderer's
# report of what --preset applied, their purpose from the table's rows: the table stays the one
# place any of it is written. A preset that turns Listen on is also measured with Listen off,
# the setting it leaves once the frequency is found.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=$(cd "${1:-$racine/build}" && pwd)
rendu="$dossier/tools/velouta-render"
mesure="$dossier/tools/velouta-sifflantes"
voix=("$racine/resources/voix-demo.wav" "$racine/tests/donnees/voix-chantee.wav")

for programme in "$rendu" "$mesure"; do
  [ -x "$programme" ] || { echo "Erreur : $programme manque ; construire d'abord." >&2; exit 1; }
done
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT

# "id<TAB>name", one preset a line, as the help lists them.
prereglages=$("$rendu" --help | sed -n '/^Préréglages :$/,/^$/s/^  \([^ ]*\)  *\(.*\)$/\1\t\2/p')
[ -n "$prereglages" ] || { echo "Erreur : l'aide du renderer ne liste aucun préréglage." >&2; exit 1; }

usage() { # the third string of the preset's row in the table
  sed -n -E "s/^[[:space:]]*\\{\"$1\",[[:space:]]*\"[^\"]*\",[[:space:]]*\"([^\"]*)\".*/\\1/p" \
    "$racine/processor/Prereglages.h"
}

# dB with the typographic minus, for the README.
db() {
  case "$1" in
    -*) echo "−${1#-}" ;;
    *) echo "$1" ;;
  esac
}

# The seven settings the renderer reports for OPTIONS..., as "seuil frequence plage mode ecoute
# sortie mix".
reglages() {
  "$rendu" "${voix[0]}" "$travail/reglages.wav" "$@" --quiet --json - |
    python3 -c 'import json, sys
r = json.load(sys.stdin)["fichiers"][0]["reglages"]
print(r["seuil"], r["frequence"], r["plage"], r["mode"], "on" if r["ecoute"] else "off",
      r["sortie"], r["mix"])'
}

mesures() { # OPTIONS... -> the cells of the four reductions
  local cellules="" v sortie sifflantes reste
  for v in "${voix[@]}"; do
    sortie="$travail/$(basename "$v")"
    "$rendu" "$v" "$sortie" "$@" --quiet
    read -r sifflantes reste < <("$mesure" "$v" "$sortie" |
      awk '$1 == "sifflantes" { s = $3 } $1 == "reste" { r = $3 } END { print s, r }')
    cellules+=" | $(db "$sifflantes") | $(db "$reste")"
  done
  echo "$cellules"
}

entete="| preset | name | for | Threshold dB | Frequency Hz | Range dB | Mode | Listen | Output dB | Mix %"
trait="|---|---|---|---:|---:|---:|---|---|---:|---:"
for v in "${voix[@]}"; do
  nom=$(basename "$v" .wav)
  entete+=" | $nom: sibilants dB | $nom: rest dB"
  trait+="|---:|---:"
done
echo "$entete |"
echo "$trait|"

read -r seuil frequence plage mode ecoute sortie mix < <(reglages)
echo "| (none) | the defaults | for comparison | $(db "$seuil") | ${frequence%.0} | $plage | $mode | $ecoute" \
  "| $(db "$sortie") | ${mix%.0}$(mesures) |"
while IFS=$'\t' read -r id nom; do
  read -r seuil frequence plage mode ecoute sortie mix < <(reglages --preset "$id")
  echo "| \`$id\` | $nom | $(usage "$id") | $(db "$seuil") | ${frequence%.0} | $plage | $mode | $ecoute" \
    "| $(db "$sortie") | ${mix%.0}$(mesures --preset "$id") |"
  if [ "$ecoute" = on ]; then
    sans=(--threshold "$seuil" --frequency "$frequence" --range "$plage" --mode "$mode"
      --output "$sortie" --mix "$mix")
    [ "$(reglages "${sans[@]}")" = "$seuil $frequence $plage $mode off $sortie $mix" ] ||
      { echo "Erreur : $id sans Listen ne se règle pas comme lui." >&2; exit 1; }
    echo "| \`$id\`, Listen off | | the setting it leaves | | | | | off | |$(mesures "${sans[@]}") |"
  fi
done <<<"$prereglages"
