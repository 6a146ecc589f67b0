#!/usr/bin/env bash
# The VST3's factory presets in Debian's Ardour 7.3, headless: a fresh session with the built VST3
# first on a mono track, then prereglages.lua checks that Ardour offers exactly the table's presets
# for it (velouta-prereglages --noms), under the table's names, and a stage loads two of them in
# turn through Ardour's load_preset (etape.lua): each load must come back, and Ardour's controls
# must then read the values of the state the renderer saves at that preset (--preset ID
# --state-out). A load that does not come back within its time limit is Ardour stuck in
# load_preset, said as such.
# Ardour looks for a VST3's preset files in ~/.vst3/presets/<maker>/<plug-in>, then under
# /usr/share/vst3/presets and /usr/local/share/vst3/presets: HOME names a private folder holding
# the built presets there, so that the user's own stay out. Every figure goes out on a line
# starting with "velouta-ardour :".
#
# Usage: tester-prereglages.sh BUNDLE PRESETS VELOUTA-PREREGLAGES VELOUTA-RENDER VOIX
#   PRESETS: the build's folder <maker>/<plug-in> of .vstpreset files.
# VELOUTA_SYSTEME=1: BUNDLE and PRESETS are the copies a package installed, which Ardour must find
# in those folders alone (the presets under /usr/share are its factory presets), the home folder
# being empty.
# VELOUTA_GARDER=1 keeps the working folder (session, logs) for inspection.
set -uo pipefail

bundle=$1 presets=$2 prereglages=$3 rendu=$4 voix=$5
ici=$(cd "$(dirname "$0")" && pwd)
lua=${ARDOUR_LUA:-ardour7-lua}
scanner=${ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}

prefixe=velouta-ardour
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-ardour-prereglages

# Ardour's configuration, caches and plug-ins are private, as in tester-ardour.sh.
environnement_prive
installer_bundle vst3 "$bundle"
dossier_presets=$HOME/.vst3/presets/$(basename "$(dirname "$presets")")/$(basename "$presets")
mkdir -p "$(dirname "$dossier_presets")"
if [ -z "${VELOUTA_SYSTEME:-}" ]; then
  cp -r "$presets" "$dossier_presets"
  for dossier in /usr/share/vst3/presets /usr/local/share/vst3/presets; do
    [ ! -e "$dossier/${dossier_presets#"$HOME/.vst3/presets/"}" ] ||
      echo "velouta-ardour : attention, Ardour lira aussi $dossier/${dossier_presets#"$HOME/.vst3/presets/"}"
  done
fi
"$prereglages" --noms >"$travail/noms.txt" || exit 1

# Headless Ardour only reads its VST3 cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$bundle_installe" || {
  echo "velouta-ardour : le scanner VST3 d'Ardour refuse $bundle"
  exit 1
}

# One ardour7-lua process per stage, stopped after `duree` seconds (180 unless set). Ardour 7.3
# sometimes dies on a signal in its own code (see tester-ardour.sh): such a stage, or one stopped
# at its time limit, runs once more; but a stage stopped while one of the presets named in
# `a_charger` had not come back from load_preset is Ardour stuck there, which no second run mends.
a_charger=()
etape() {
  local nom=$1; shift
  local journal=$travail/$nom.log code p
  for essai in 1 2; do
    timeout -k 10 "${duree:-180}" stdbuf -oL "$lua" "$@" >"$journal" 2>&1 </dev/null
    code=$?
    grep '^velouta-ardour :' "$journal"
    grep -q '^étape terminée$\|^session créée' "$journal" && return 0
    if [ $code -eq 124 ] || [ $code -eq 137 ]; then
      for p in "${a_charger[@]}"; do
        grep -qF "velouta-ardour : préréglage chargé par Ardour : $p (" "$journal" && continue
        echo "velouta-ardour : Ardour bloqué : load_preset de « $p » n'a pas rendu la main en ${duree:-180} s"
        return 1
      done
    fi
    if [ $code -lt 124 ] || [ $essai -eq 2 ]; then
      echo "velouta-ardour : étape $nom en échec (code $code) :"
      grep -v '^$\|^velouta-ardour' "$journal" | tail -n 15 | sed 's/^/    /'
      return 1
    fi
    echo "velouta-ardour : étape $nom interrompue (code $code), reprise"
    [ "$nom" != creation ] || rm -rf "$travail/session"
  done
}

# Where creer.lua places the recording, and how long it is: etape.lua checks both.
debut=48000 longueur=$(soxi -s "$voix")
session=$travail/session
etape creation "$ici/creer.lua" "$session" 1 vst3 "$voix" "$longueur" "$debut" || exit 1
etape prereglages "$ici/prereglages.lua" "$session" velouta "$travail/noms.txt"
listes=$?

# The first and the last preset the renderer lists, loaded in turn: the second load comes while
# Ardour may still be taking in the first. Each one's seven values are read from the state the
# renderer saves at it, in real units; etape.lua reads Ardour's controls back in the VST3's
# normalised form. Ardour names a preset after its file, which writes a colon and a slash as signs
# that read the same (tools/PresetsVst3.h).
charges=1
lister_prereglages "$travail/liste.txt"
actions=()
while IFS=$'\t' read -r id nom; do
  "$rendu" "$voix" "$travail/rendu-$id.wav" --quiet --preset "$id" --state-out "$travail/$id.etat" ||
    { echo "velouta-ardour : le renderer ne rend pas le préréglage $id"; charges=0; continue; }
  valeurs=
  for s in "${reglages_velouta[@]}"; do
    v=$(valeur_etat "$travail/$id.etat" "$s")
    valeurs+="${valeurs:+,}$s=${v:-absent}"
  done
  fichier=$(printf '%s' "$nom" | sed 's/:/\xe2\x88\xb6/g; s#/#\xe2\x88\x95#g')
  a_charger+=("$fichier")
  actions+=("preset:$fichier" "verifier:$valeurs")
  echo "velouta-ardour : préréglage $id (« $nom ») selon le renderer : $valeurs"
done < <(sed -n '1p;$p' "$travail/liste.txt")
[ ${#a_charger[@]} -eq 2 ] || { echo "velouta-ardour : le renderer ne liste pas deux préréglages"; charges=0; }
# etape.lua waits for Ardour to have compensated the plug-in's look-ahead, 72 samples at 48 kHz
# (tester-ardour.sh checks the figure), before anything else.
[ $charges -eq 0 ] || VELOUTA_LATENCE=72 duree=120 \
  etape chargement "$ici/etape.lua" "$session" velouta "$debut" "$longueur" "${actions[@]}" || charges=0

if [ $listes -eq 0 ] && [ $charges -eq 1 ]; then
  echo "velouta-ardour : préréglages VST3 dans Ardour : réussi"
else
  echo "velouta-ardour : préréglages VST3 dans Ardour : ÉCHEC"
  exit 1
fi
