#!/usr/bin/env bash
# The VST3's factory presets in Debian's Ardour 7.3, headless: a fresh session with the built VST3
# first on a mono track, then prereglages.lua checks that Ardour offers exactly the table's presets
# for it (velouta-prereglages --noms), under the table's names; it says why it loads none.
# Ardour looks for a VST3's preset files in ~/.vst3/presets/<maker>/<plug-in>, then under
# /usr/share/vst3/presets and /usr/local/share/vst3/presets: HOME names a private folder holding
# the built presets there, so that the user's own stay out. Every figure goes out on a line
# starting with "velouta-ardour :".
#
# Usage: tester-prereglages.sh BUNDLE PRESETS VELOUTA-PREREGLAGES VOIX
#   PRESETS: the build's folder <maker>/<plug-in> of .vstpreset files.
# VELOUTA_GARDER=1 keeps the working folder (session, logs) for inspection.
set -uo pipefail

bundle=$1 presets=$2 prereglages=$3 voix=$4
ici=$(cd "$(dirname "$0")" && pwd)
lua=${ARDOUR_LUA:-ardour7-lua}
scanner=${ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}

travail=$(mktemp -d /tmp/velouta-ardour-prereglages.XXXXXX)
if [ -z "${VELOUTA_GARDER:-}" ]; then
  trap 'rm -rf "$travail"' EXIT
else
  echo "velouta-ardour : dossier de travail gardé : $travail"
fi

# Ardour's configuration, caches and plug-ins are private, as in tester-ardour.sh.
export XDG_CONFIG_HOME=$travail/config XDG_CACHE_HOME=$travail/cache
export LV2_PATH=$travail/lv2 VST3_PATH=$travail/vst3 HOME=$travail/maison
dossier_presets=$HOME/.vst3/presets/$(basename "$(dirname "$presets")")/$(basename "$presets")
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$LV2_PATH" "$VST3_PATH" "$(dirname "$dossier_presets")"
ln -s "$bundle" "$VST3_PATH/Velouta.vst3"
ln -s "$presets" "$dossier_presets"
for dossier in /usr/share/vst3/presets /usr/local/share/vst3/presets; do
  [ ! -e "$dossier/${dossier_presets#"$HOME/.vst3/presets/"}" ] ||
    echo "velouta-ardour : attention, Ardour lira aussi $dossier/${dossier_presets#"$HOME/.vst3/presets/"}"
done
"$prereglages" --noms >"$travail/noms.txt" || exit 1

# Headless Ardour only reads its VST3 cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$VST3_PATH/Velouta.vst3" || {
  echo "velouta-ardour : le scanner VST3 d'Ardour refuse $bundle"
  exit 1
}

# One ardour7-lua process per stage. Ardour 7.3 sometimes dies on a signal in its own code (see
# tester-ardour.sh): such a stage, or one stopped at its time limit, runs once more.
etape() {
  local nom=$1; shift
  local journal=$travail/$nom.log code
  for essai in 1 2; do
    timeout -k 10 180 stdbuf -oL "$lua" "$@" >"$journal" 2>&1 </dev/null
    code=$?
    grep '^velouta-ardour :' "$journal"
    grep -q '^étape terminée$\|^session créée' "$journal" && return 0
    if [ $code -lt 124 ] || [ $essai -eq 2 ]; then
      echo "velouta-ardour : étape $nom en échec (code $code) :"
      grep -v '^$\|^velouta-ardour' "$journal" | tail -n 15 | sed 's/^/    /'
      return 1
    fi
    echo "velouta-ardour : étape $nom interrompue (code $code), reprise"
    [ "$nom" != creation ] || rm -rf "$travail/session"
  done
}

session=$travail/session
etape creation "$ici/creer.lua" "$session" 1 vst3 "$voix" "$(soxi -s "$voix")" 48000 || exit 1
etape prereglages "$ici/prereglages.lua" "$session" velouta "$travail/noms.txt"
