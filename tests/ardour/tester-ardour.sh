#!/usr/bin/env bash
# Velouta in a real DAW: Debian's Ardour 7.3, headless (its Lua session tool on the dummy audio
# backend). For one format and one kind of track, builds a fresh 48 kHz session with the plug-in
# first on the track, exports it at the defaults and at another setting, and checks:
#   - each export equals the renderer's output for the same file and settings, sample for sample
#     within the renderer's 24-bit rounding, and aligned (Ardour compensates the latency); the
#     renderer's output is itself the same in Ardour's block size as in its own;
#   - Ardour reports the plug-in's latency, 72 samples;
#   - the settings are set through Ardour's own controls for the plug-in (the VST3's parameters,
#     the LV2's control ports); the saved session reopens with them, read back through Ardour,
#     and renders exactly what it rendered before saving;
#   - the insert deactivated by Ardour, and bypassed as Ardour offers it (which for both formats
#     is the plug-in's own bypass: Ardour drives the VST3's bypass parameter and the LV2's
#     lv2:enabled port), both give back the recording untouched.
#   - LV2 on a mono track: Ardour's preset menu lists exactly the factory presets the renderer's
#     --help names; loading one (the first listed there) sets Ardour's controls to the values of
#     the state the renderer saves at that preset, and the export is the renderer's --preset render.
# Every figure goes out on a line starting with "velouta-ardour :".
#
# Usage: tester-ardour.sh vst3|lv2 mono|stereo|bus BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VOIX
#   mono: a mono track; stereo: a stereo track playing the voice on the left and, on the right,
#   the voice 6 dB lower and 2.5 ms later; bus: the mono track feeding a stereo bus.
# VELOUTA_GARDER=1 keeps the working folder (sessions, exports, logs) for inspection.
# VELOUTA_SYSTEME=1: BUNDLE is a copy installed system-wide, which Ardour must find in that folder
# alone, as it does for a user who installed the package.
# VELOUTA_VALGRIND=1 runs instead, after the session's creation, one export stage at the defaults
# under valgrind's memcheck: any error with a frame of our module fails it (Ardour's own errors are
# counted and shown, not judged).
set -uo pipefail

format=$1 piste=$2 bundle=$3 rendu=$4 comparer=$5 voix=$6
ici=$(cd "$(dirname "$0")" && pwd)
lua=${ARDOUR_LUA:-ardour7-lua}
scanner=${ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}
latence=72
# Where the recording starts in the session: see creer.lua.
debut=48000
# The other setting: each of these changes the sound, and Frequency exercises the skewed
# normalisation a VST3 host goes through.
reglage_lua="seuil=-30,mode=1,frequence=4000"
reglage_rendu=(--threshold -30 --mode wide --frequency 4000)

# Debian's ardour7-lua is a shell script that sets Ardour's environment and then runs the program
# itself, which is what gdb must start.
lua=$(command -v "$lua")
if [ "$(head -c 4 "$lua" | tail -c 3)" != ELF ]; then
  eval "$(grep '^export ' "$lua")"
  lua=$(sed -n 's/^exec \([^ ]*\) .*/\1/p' "$lua")
fi

case $format in vst3 | lv2) ;; *) echo "format inconnu : $format" >&2; exit 2 ;; esac
case $piste in mono | bus | stereo) ;; *) echo "piste inconnue : $piste" >&2; exit 2 ;; esac
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-ardour

# Ardour reads and writes its configuration and caches under the private home, never the user's;
# it finds the plug-in only in a private folder holding the bundle under test.
environnement_prive
installer_bundle "$format" "$bundle"
# The stages wait for Ardour to have compensated this latency before each export.
export VELOUTA_LATENCE=$latence
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$travail/exports"
cp "$ici/velouta.preset" "$ici/velouta-flottant.format" "$XDG_CONFIG_HOME/ardour7/export/"
if [ "$format" = vst3 ]; then
  # Headless Ardour only reads its VST3 cache.
  # (A test build's fault, armed through VELOUTA_FAUTE, is for the stages, not the scan.)
  LD_LIBRARY_PATH=/usr/lib/ardour7 env -u VELOUTA_FAUTE "$scanner" -q -f "$bundle_installe" ||
    abandon "le scanner VST3 d'Ardour refuse $bundle"
fi

entree=$voix canaux=1
if [ "$piste" = stereo ]; then
  entree=$travail/voix-stereo.wav canaux=2
  voix_stereo "$voix" "$entree" || abandon "sox a échoué sur $voix"
fi
longueur=$(soxi -s "$entree")
session=$travail/session
cas="$format $piste"
prefixe="velouta-ardour : $cas"

# One ardour7-lua process per stage, run under gdb (autopsie.py), which reads the stacks of any
# death. Ardour 7.3 sometimes dies on a signal in its own code (a heap corruption in its export
# code, or on closing), as often as one stage run in five on a loaded machine and, for an export
# with the insert deactivated, four runs in a row once: such a stage runs again, up to ten times
# in all, from the session as it was before it, and so does one stopped at its time limit (a
# stage takes seconds; the test's own limit leaves room for a hang or two among them). A death with our module in the stack of the thread that took the signal fails
# the test at once, even after the stage printed its last line. Every death shows its top frames.
etape() {
  local nom=$1; shift
  local journal=$travail/$nom.log
  for essai in $(seq 10); do
    rm -rf "$session.avant" && { [ ! -d "$session" ] || cp -a "$session" "$session.avant"; }
    VELOUTA_AUTOPSIE_DELAI=120 timeout -k 10 180 gdb -q -batch -nx -x "$ici/autopsie.py" \
      --args "$lua" "$@" >"$journal" 2>&1 </dev/null
    local code=$?
    grep '^velouta-ardour :' "$journal" | sed "s/^velouta-ardour : /velouta-ardour : $cas : /"
    grep '^velouta-autopsie :' "$journal" | sed "s/^velouta-autopsie : /velouta-ardour : $cas : $nom : /"
    if [ $code -eq 201 ]; then
      echo "velouta-ardour : $cas : étape $nom : PLANTAGE DE VELOUTA (essai $essai), pas de reprise"
      return 1
    fi
    if [ $code -eq 204 ]; then
      echo "velouta-ardour : $cas : étape $nom : Velouta a ouvert un écran X sans fenêtre"
      return 1
    fi
    if grep -q '^étape terminée$\|^session créée' "$journal"; then
      [ $code -eq 0 ] || echo "velouta-ardour : $cas : $nom : Ardour est sorti sur le code $code après avoir tout fait"
      return 0
    fi
    # Only a death of Ardour's own (202) or the time limit (203) earns another run.
    if { [ $code -ne 202 ] && [ $code -ne 203 ]; } || [ $essai -eq 10 ]; then
      echo "velouta-ardour : $cas : étape $nom en échec (code $code) :"
      grep -v '^$\|^velouta-autopsie' "$journal" | tail -n 15 | sed 's/^/    /'
      return 1
    fi
    echo "velouta-ardour : $cas : étape $nom interrompue (code $code), reprise"
    rm -rf "$session" && { [ ! -d "$session.avant" ] || mv "$session.avant" "$session"; }
  done
}

# A stage that fails leaves nothing to compare for what depends on it.
echec_etape() { abandon "ce qui suit dépend de cette étape : arrêt"; }

x=$travail/exports
etape creation "$ici/creer.lua" "$session" "$canaux" "$format" "$entree" "$longueur" "$debut" \
  $([ "$piste" = bus ] && echo bus) || echec_etape

# One export stage under memcheck (minutes: everything runs about thirty times slower). Ardour's
# export under memcheck has hung once after writing its file's header (seen in one run of three,
# at 7 % CPU): a stage that has not ended in ten minutes, four times its usual length, or that
# died, is run once more, as the other stages are when Ardour dies on a signal.
sous_valgrind() {
  local journal=$travail/valgrind.log xml=$travail/valgrind.xml essai code
  for essai in 1 2; do
    timeout 600 valgrind --tool=memcheck --error-limit=no --num-callers=40 --xml=yes \
      --xml-file="$xml" "$lua" "$ici/etape.lua" "$session" velouta "$debut" "$longueur" \
      "exporter:$x/defauts.wav" >"$journal" 2>&1
    code=$?
    grep -q '^étape terminée$' "$journal" && break
    [ "$essai" -eq 1 ] && echo "velouta-ardour : $cas : l'étape sous valgrind n'a pas abouti (code $code) : une seconde fois"
  done
  python3 "$ici/memcheck.py" "$xml" | sed "s/^/velouta-ardour : $cas : memcheck : /"
  local notres=${PIPESTATUS[0]}
  grep -q '^étape terminée$' "$journal" || {
    echo "velouta-ardour : $cas : l'étape sous valgrind n'a pas abouti (code $code) :"
    tail -n 15 "$journal" | sed 's/^/    /'
    return 1
  }
  [ "$notres" -eq 0 ]
}
if [ -n "${VELOUTA_VALGRIND:-}" ]; then
  sous_valgrind && echo "velouta-ardour : $cas : memcheck : réussi" && exit 0
  echo "velouta-ardour : $cas : memcheck : ÉCHEC"
  exit 1
fi

# The exports come first: a change of activation or bypass is saved in snapshots that later
# stages open.
raccord=Master
[ "$piste" = bus ] && raccord="Bus 1"
etape rendu "$ici/etape.lua" "$session" velouta "$debut" "$longueur" voies "raccord:$raccord" "latence:$latence" \
  "exporter:$x/defauts.wav" "regler:$reglage_lua" "exporter:$x/reglage.wav" sauver \
  desactiver sauver:desactive activer contourner sauver:contourne || echec_etape

# The renderer works in blocks of the size Ardour used, so that the comparisons with Ardour's
# exports judge the host alone; that the block size makes no difference to the sound is checked
# apart, against the renderer's own block size.
blocs=$(sed -n "s/^velouta-ardour : blocs d'Ardour : \([0-9]*\) échantillons$/\1/p" "$travail/rendu.log")
[ -n "$blocs" ] || echec_etape
for r in defauts reglage; do
  options=()
  [ $r = reglage ] && options=("${reglage_rendu[@]}")
  "$rendu" "$entree" "$x/rendu-$r.wav" --block "$blocs" "${options[@]}" >/dev/null || echec_etape
  "$rendu" "$entree" "$x/rendu-$r-blocs-par-defaut.wav" "${options[@]}" >/dev/null || echec_etape
  verifier "$r : le renderer en blocs d'Ardour ($blocs) contre ses blocs par défaut" \
    "$x/rendu-$r-blocs-par-defaut.wav" "$x/rendu-$r.wav" --tolerance 0
done
verifier "le réglage change le son (rendus du renderer)" "$x/rendu-defauts.wav" "$x/rendu-reglage.wav" --different
verifier "défauts contre le renderer" "$x/rendu-defauts.wav" "$x/defauts.wav" --saut "$debut"
verifier "réglage contre le renderer" "$x/rendu-reglage.wav" "$x/reglage.wav" --saut "$debut"

if etape reouverture "$ici/etape.lua" "$session" velouta "$debut" "$longueur" "latence:$latence" \
  "verifier:$reglage_lua" "exporter:$x/reouvert.wav"; then
  verifier "session rouverte contre le renderer" "$x/rendu-reglage.wav" "$x/reouvert.wav" --saut "$debut"
  verifier "session rouverte contre avant l'enregistrement" "$x/reglage.wav" "$x/reouvert.wav" --tolerance 0
else
  echecs=$((echecs + 1))
fi

# The factory presets, in one case only: Ardour loads an LV2 preset the same way on any track.
prereglage() {
  local liste=$travail/prereglages.txt id nom valeurs='' s v
  lister_prereglages "$liste" || { verdict "le renderer liste des préréglages" 1 "aucun"; return; }
  id=$(head -n 1 "$liste" | cut -f 1) nom=$(head -n 1 "$liste" | cut -f 2)
  "$rendu" "$entree" "$x/rendu-prereglage.wav" --block "$blocs" --preset "$id" \
    --state-out "$x/prereglage.etat" >/dev/null || { verdict "rendu de $id" 1 "échec"; return; }
  # Its seven values, from the state the renderer saves at the preset.
  for s in "${reglages_velouta[@]}"; do
    v=$(valeur_etat "$x/prereglage.etat" "$s")
    valeurs+="${valeurs:+,}$s=${v:-absent}"
  done
  etape prereglage "$ici/etape.lua" "$session" velouta "$debut" "$longueur" presets \
    "preset:$nom" "verifier:$valeurs" "exporter:$x/prereglage.wav" || { echecs=$((echecs + 1)); return; }
  local ecarts
  ecarts=$(diff <(sed -n "s/^velouta-ardour : préréglage d'usine d'Ardour : \(.*\)$(printf '\t').*$/\1/p" \
    "$travail/prereglage.log" | sort) <(cut -f 2 "$liste" | sort) | paste -sd ' ')
  verdict "Ardour liste les préréglages d'usine de --help" "$([ -z "$ecarts" ]; echo $?)" \
    "${ecarts:-$(cut -f 2 "$liste" | paste -sd '|' | sed 's/|/ ; /g')}"
  verifier "le préréglage $id change le son (rendus du renderer)" "$x/rendu-defauts.wav" "$x/rendu-prereglage.wav" --different
  verifier "préréglage « $nom » chargé par Ardour contre le renderer --preset $id" \
    "$x/rendu-prereglage.wav" "$x/prereglage.wav" --saut "$debut"
}
[ "$format $piste" = "lv2 mono" ] && prereglage

if etape desactive "$ici/etape.lua" "$session" desactive "$debut" "$longueur" \
  "etat:inactif" "exporter:$x/desactive.wav"; then
  verifier "désactivé par Ardour contre l'entrée" "$entree" "$x/desactive.wav" --saut "$debut" --tolerance 0
else
  echecs=$((echecs + 1))
fi
if etape contourne "$ici/etape.lua" "$session" contourne "$debut" "$longueur" \
  "etat:actif, contourné" "exporter:$x/contourne.wav"; then
  verifier "contourné contre l'entrée" "$entree" "$x/contourne.wav" --saut "$debut" --tolerance 0
else
  echecs=$((echecs + 1))
fi

bilan
