#!/usr/bin/env bash
# Velouta in Debian's Audacity 3.2.4 (LV2 only: Debian builds it without VST3), on a virtual
# display, driven through its scripting pipe (mod-script-pipe). Audacity imports the demo voice,
# applies Velouta and exports the result, once at the plug-in's factory defaults and once at
# Threshold -30 dB, Mode Wide, set through Audacity's own settings for the plug-in's controls.
# Checks:
#   - Audacity's scan accepts the bundle: its plug-in registry lists Velouta, enabled and valid;
#   - each export equals the renderer's output for the same settings, sample for sample within
#     the renderer's 24-bit rounding, with the input's length;
#   - alignment: Audacity 3.2.4 does not compensate an LV2's reported latency (checked on every
#     run with x42-dpl, whose export must be the input exactly, delayed): Velouta's exports are
#     then late by exactly its own latency, 72 samples, and start with that much digital silence.
#     Should Audacity compensate the control, Velouta's exports must be aligned instead.
# Every figure goes out on a line starting with "velouta-audacity :".
#
# Parameters written in the scripting command itself ("Velouta: Threshold=-30 ...") are accepted
# and silently ignored by Audacity 3.2.4 for every LV2 (Debian's eg-amp and x42-dpl alike): the
# effect runs at the settings it last used. What Audacity does apply is a preset of its own for
# the plug-in: the parameter string it keeps in pluginsettings.cfg (one key per control port,
# named after the port), chosen by the command's Use_Preset.
#
# Usage: tester-audacity.sh BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VELOUTA-ALIGNER VOIX
# VELOUTA_GARDER=1 keeps the working folder (configuration, exports, Audacity's output).
# VELOUTA_CAPTURE=FICHIER.png then opens Velouta's dialog from Audacity's Effect menu and saves a
# picture of it, at rest and with Mode's list open (needs xdotool; not part of the test).
set -uo pipefail

[ $# -eq 5 ] || { echo "usage : tester-audacity.sh BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VELOUTA-ALIGNER VOIX" >&2; exit 2; }
# Audacity works from another folder: every path is made absolute.
bundle=$(realpath "$1") rendu=$(realpath "$2") comparer=$(realpath "$3") aligner=$(realpath "$4")
voix=$(realpath "$5")
audacity=${AUDACITY:-audacity} xwininfo=${XWININFO:-xwininfo} lv2info=${LV2INFO:-lv2info}
uri=${VELOUTA_URI_LV2:?the LV2 URI, from the build}
latence=72
# Audacity names a plug-in's command and its settings group after its name and vendor.
commande_velouta=Velouta
groupe_velouta=Effect_LV2_Talvero_Velouta
# The control: an LV2 with a reported latency (x42-dpl's look-ahead), at settings that leave the
# voice untouched (its threshold is above the voice's peak).
uri_temoin="http://gareus.org/oss/lv2/dpl#mono"
commande_temoin=X42-dpl-DigitalPeakLimiterMono
# The other setting, for Audacity: every control input port must be named, or Audacity refuses the
# whole string. Audacity's keys are the ports' names with spaces as underscores, and Mode takes its
# port value (0 Split, 1 Wide).
reglage_audacity='Enabled="1" Free_Wheeling="0" Frequency="6000" Listen="0" Mix="100" Mode="1" Output="0" Range="8" Threshold="-30"'
reglage_rendu=(--threshold -30 --mode wide)

ici=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-audacity
# A window needs a display: a private virtual one, whatever DISPLAY says.
lancer_xvfb 1280x1024 || abandon "arrêt"
export DISPLAY=$affichage
x=$travail/exports
mkdir -p "$x"
# The pipe's names carry the user id Audacity sees: a private one (this shell's pid, unique among
# live processes) keeps runs side by side apart, and apart from anyone's own Audacity.
uid=$((1000000 + $$))
tube_vers=/tmp/audacity_script_pipe.to.$uid
tube_depuis=/tmp/audacity_script_pipe.from.$uid
pid_audacity=''
# Its pipes are ours to close and remove; it serves one client session at a time.
a_la_fin 'exec 3>&- 4<&- 2>/dev/null; rm -f "$tube_vers" "$tube_depuis"'
arreter_audacity() {
  arreter "$pid_audacity"
  pid_audacity=''
}

# Audacity's configuration, caches and temporary files stay in the working folder.
environnement_prive
config=$XDG_CONFIG_HOME/audacity
mkdir -p "$config" "$travail/temporaire"

# The module's date must match the file's, or Audacity asks whether to load it. Without the
# version keys Audacity takes the file for an older one and resets it, splash screen included.
# Exports are 32-bit float WAV, so only the renderer's own 24-bit rounding separates the files.
module=/usr/lib/audacity/modules/mod-script-pipe.so
ecrire_configuration() {
  cat >"$config/audacity.cfg" <<FIN
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$travail/temporaire
[FileFormats]
ExportFormat_SF1=65536
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
[Module]
mod-script-pipe=$1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
FIN
}

# Audacity scans every LV2 it can see at its first start, and a plug-in that fails its scan opens
# a dialog that blocks the pipe. It sees only the built bundle and the control: the system's
# plug-in folders are covered with an empty one, in a mount namespace of Audacity's own.
installer_bundle lv2 "$bundle"
greffons=$LV2_PATH
mkdir -p "$greffons/temoin.lv2" "$travail/vide"
temoin=$(env -u LV2_PATH "$lv2info" "$uri_temoin" 2>/dev/null |
  sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' | head -n 1)
[ -n "$temoin" ] && [ -d "$temoin" ] || abandon "le greffon témoin $uri_temoin est introuvable (paquet x42-plugins)"
caches=()
for d in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2 \
  /usr/lib/x86_64-linux-gnu/lv2 /usr/lib/ladspa /usr/local/lib/ladspa; do
  [ -d "$d" ] && caches+=("$d")
done

# Audacity appends the relative folder "lv2" to its LV2 path: it starts in the working folder,
# which has none (with one, lilv crashes at start-up).
audacity_isole() {
  cd "$travail" &&
    exec unshare --user --map-root-user --mount sh -c '
      temoin=$1 greffons=$2 vide=$3 uid=$4 audacity=$5; shift 5
      mount --bind "$temoin" "$greffons/temoin.lv2" || exit 90
      for d; do mount --bind "$vide" "$d" || exit 90; done
      exec unshare --user --map-user="$uid" --map-group="$uid" "$audacity"' \
      sh "$temoin" "$greffons" "$travail/vide" "$uid" "$audacity" "${caches[@]}"
}
lancer_audacity() { lancer -a pid_audacity "$travail/audacity.log" audacity_isole; }

# What blocks Audacity, when it stops answering: its windows' titles, and a picture of the screen
# when the working folder is kept.
capturer_ecran() {
  echo "velouta-audacity : fenêtres : $("$xwininfo" -root -tree | sed -n 's/^ *0x[0-9a-f]* "\([^"]*\)".*/\1/p' | tr '\n' '|')"
  if [ -n "${VELOUTA_GARDER:-}" ] && import -window root "$travail/ecran.png" 2>/dev/null; then
    echo "velouta-audacity : écran à cet instant : $travail/ecran.png"
  fi
}

# Waits (90 s at most) for Audacity's main window, failing at once if Audacity dies.
fenetre_principale() { "$xwininfo" -root -tree 2>/dev/null | grep -q '^ *0x[0-9a-f]* "Audacity": '; }
attendre_fenetre() {
  attendre_pendant "$pid_audacity" 90 fenetre_principale
  case $? in
    0) return 0 ;;
    2) wait "$pid_audacity"
      abandon "Audacity s'est arrêté au démarrage (code $?) : $(tail -n 5 "$travail/audacity.log" | tr '\n' ' ')" ;;
  esac
  capturer_ecran
  abandon "Audacity n'a pas ouvert sa fenêtre en 90 s"
}

registre=$config/pluginregistry.cfg
etat_registre() {
  awk -v chemin="Path=$1" '/^\[/ { ici = 0 } $0 == chemin { ici = 1 } ici && /^(Enabled|Valid)=/' \
    "$registre" 2>/dev/null | tr '\n' ' '
}

# First start, without the pipe: Audacity scans the new plug-ins, each in a child process of its
# own that loads the modules too; with the pipe's module enabled, that child recreates the pipe
# under the same names and leaves it without a server, while Audacity's own server still waits
# on the pipe it made before. Its registry written, Audacity starts again with nothing to scan.
debut=$SECONDS
ecrire_configuration 0
lancer_audacity
attendre_fenetre
etat=$(etat_registre "$uri")
[[ $etat == *Enabled=1* && $etat == *Valid=1* ]] || {
  capturer_ecran
  abandon "Audacity refuse Velouta à son inventaire des greffons : « $etat »"
}
echo "velouta-audacity : inventaire d'Audacity : Velouta $etat($((SECONDS - debut)) s)"
arreter_audacity
# The project it leaves unsaved would be offered for recovery, in a dialog, at the next start.
rm -rf "${travail:?}/temporaire/"*

ecrire_configuration 1
groupe="pluginsettings/base64\\:$(printf '%s' "$groupe_velouta" | base64 -w0 | sed 's/=/\\=/g')"
cat >"$config/pluginsettings.cfg" <<FIN
pluginsettingsversion=1.0
[$groupe/private/UserPresets/Reglage]
Parameters=$reglage_audacity
FIN
rm -f "$tube_vers" "$tube_depuis"
debut=$SECONDS
lancer_audacity
tubes() { [ -p "$tube_vers" ] && [ -p "$tube_depuis" ]; }
attendre_pendant "$pid_audacity" 90 tubes
case $? in
  1) abandon "le module mod-script-pipe n'a pas créé ses tubes en 90 s" ;;
  2) abandon "Audacity s'est arrêté à son second démarrage (voir $travail/audacity.log)" ;;
esac
# Read-write opens: neither end waits for the other, and Audacity never sees the pipe closed
# before the end (it serves only one session).
exec 3<>"$tube_vers" 4<>"$tube_depuis"

# Audacity's answer to one line ends with "BatchCommand finished: ..." and an empty line; the
# answer is left in $reponse and its verdict in $verdict. Reads wait a second at a time so that
# Audacity's death or a dialog blocking it is noticed; a line cut by such a wait is kept for the
# next read, even by the next call.
partiel=
lire_reponse() {
  local delai=$1 ligne fini=
  local limite=$((SECONDS + delai))
  reponse= verdict=
  while [ $SECONDS -lt $limite ] && kill -0 "$pid_audacity" 2>/dev/null; do
    if IFS= read -r -t 1 ligne <&4; then
      ligne=$partiel$ligne partiel=
      if [ -n "$fini" ]; then
        [ -z "$ligne" ] && return 0
      fi
      case $ligne in "BatchCommand finished: "*) verdict=${ligne#BatchCommand finished: } fini=1 ;; esac
      reponse+=$ligne$'\n'
    else
      partiel+=$ligne
    fi
  done
  return 1
}

commande() {
  local texte=$1
  printf '%s\n' "$texte" >&3
  if ! lire_reponse "${2:-60}"; then
    kill -0 "$pid_audacity" 2>/dev/null || abandon "« $texte » : Audacity s'est arrêté (voir $travail/audacity.log)"
    capturer_ecran
    abandon "« $texte » : pas de réponse d'Audacity en ${2:-60} s (une boîte de dialogue le bloque ?)"
  fi
  [ "$verdict" = OK ] || abandon "« $texte » : $verdict : $(printf '%s' "$reponse" | tr '\n' ' ')"
}

# Until its project exists Audacity answers a command with an empty line and drops it: a probe
# goes out each second until one gets a real answer. A probe answered late would shift every
# later answer by one, so the last probe's own answer marks where the conversation stands.
pret=
for essai in $(seq 1 90); do
  printf 'Message: Text=velouta-sonde-%s\n' "$essai" >&3
  if lire_reponse 1 && [ "$verdict" = OK ]; then pret=1 && break; fi
done
[ -n "$pret" ] || { capturer_ecran; abandon "Audacity ne répond pas sur son tube après 90 s"; }
printf 'Message: Text=velouta-pret\n' >&3
until lire_reponse 30 && [[ $reponse == *velouta-pret* ]]; do
  [ -n "$verdict" ] || abandon "Audacity ne répond plus après son démarrage"
done
echo "velouta-audacity : Audacity prêt sur son tube en $((SECONDS - debut)) s"
# Commands may still be served behind a dialog; none is expected, and one tells what went wrong.
autres=$("$xwininfo" -root -tree | sed -n 's/^ *0x[0-9a-f]* "\([^"]*\)".*/\1/p' | grep -v -x -i audacity | tr '\n' '|')
[ -z "$autres" ] || abandon "une fenêtre inattendue est ouverte dans Audacity : $autres"

# One render: the voice alone in the project, the effect on all of it, a mono export.
traiter() {
  local nom=$1 effet=$2
  commande "SelectAll:"
  commande "RemoveTracks:"
  commande "Import2: Filename=\"$voix\""
  commande "SelectAll:"
  commande "$effet"
  commande "Export2: Filename=\"$x/$nom.wav\" NumChannels=1"
}
traiter temoin "$commande_temoin:"
# Without a preset Audacity applies an effect at the settings it last used: both renders name
# theirs, the factory defaults being Audacity's own reading of the ports' defaults. The defaults
# come last so that a dialog opened afterwards shows them.
traiter reglage "$commande_velouta: Use_Preset=\"User Preset:Reglage\""
traiter defauts "$commande_velouta: Use_Preset=\"<Factory Defaults>\""
echo "velouta-audacity : format d'export : $(soxi -e "$x/defauts.wav" 2>/dev/null), $(soxi -b "$x/defauts.wav" 2>/dev/null) bits, $(soxi -r "$x/defauts.wav" 2>/dev/null) Hz"
# Written by Audacity once it has applied the effect: its names for the plug-in's controls.
usine=$(grep -A1 -F "${groupe#pluginsettings/}/private/FactoryDefaults]" "$config/pluginsettings.cfg" |
  sed -n 's/^Parameters=//p')
echo "velouta-audacity : réglages d'usine de Velouta selon Audacity : ${usine:-(absents)}"

# REFERENCE without its last N samples, for a test file that starts N samples late.
tronquer() {
  local n
  n=$(soxi -s "$1")
  sox -D "$1" "$3" trim 0 "$((n - $2))s"
}

d=$(decalage "$voix" "$x/temoin.wav")
[ -n "$d" ] && [ "$d" -ge 0 ] ||
  abandon "l'export du témoin n'est pas la voix, ni la voix retardée (décalage : ${d:-introuvable})"
if [ "$d" -eq 0 ]; then
  attendu=0
  verifier "témoin (x42-dpl) : Audacity compense sa latence, l'export est l'entrée" "$voix" "$x/temoin.wav" --tolerance 0
  echo "velouta-audacity : latence : Audacity compense celle des LV2 ; Velouta doit être aligné"
else
  attendu=$latence
  tronquer "$voix" "$d" "$x/voix-tronquee.wav"
  verifier "témoin (x42-dpl) : l'export est l'entrée exacte, en retard de $d échantillons" \
    "$x/voix-tronquee.wav" "$x/temoin.wav" --saut "$d" --tolerance 0
  echo "velouta-audacity : latence : Audacity ne compense pas celle que déclarent les LV2 (témoin en retard de $d échantillons) ; Velouta doit l'être de la sienne, $latence échantillons"
fi

"$rendu" "$voix" "$x/rendu-defauts.wav" >/dev/null || abandon "le renderer a échoué (réglages par défaut)"
"$rendu" "$voix" "$x/rendu-reglage.wav" "${reglage_rendu[@]}" >/dev/null ||
  abandon "le renderer a échoué (${reglage_rendu[*]})"
verifier "le réglage change le son (rendus du renderer)" "$x/rendu-defauts.wav" "$x/rendu-reglage.wav" --different

for r in defauts reglage; do
  d=$(decalage "$x/rendu-$r.wav" "$x/$r.wav")
  echo "velouta-audacity : $r : export d'Audacity en retard de ${d:-?} échantillons sur le renderer (attendu : $attendu)"
  if [ "$d" != "$attendu" ]; then
    verdict "$r" 1 "décalage ${d:-introuvable} au lieu de $attendu"
    continue
  fi
  if [ "$attendu" -eq 0 ]; then
    verifier "$r contre le renderer (aligné)" "$x/rendu-$r.wav" "$x/$r.wav"
  else
    tronquer "$x/rendu-$r.wav" "$attendu" "$x/rendu-$r-tronque.wav"
    verifier "$r contre le renderer (avec la latence de Velouta, $attendu échantillons muets en tête)" \
      "$x/rendu-$r-tronque.wav" "$x/$r.wav" --saut "$attendu"
  fi
done

# The dialog as Audacity builds it for Velouta. Velouta is the last item of the Effect menu here:
# Audacity sorts plug-ins by vendor and the control is Robin Gareus's.
if [ -n "${VELOUTA_CAPTURE:-}" ]; then
  command -v xdotool >/dev/null || abandon "VELOUTA_CAPTURE demande xdotool"
  commande "SelectAll:"
  fenetre=$(xdotool search --name "^$(basename "${voix%.*}")\$" | head -n 1)
  xdotool windowfocus --sync "$fenetre" && sleep 0.5
  xdotool key alt+c && sleep 1 && xdotool key Up && sleep 0.5 && xdotool key Return
  dialogue=
  for _ in $(seq 1 20); do
    dialogue=$(xdotool search --name '^Velouta$' | head -n 1)
    [ -n "$dialogue" ] && break
    sleep 1
  done
  [ -n "$dialogue" ] || { capturer_ecran; abandon "le dialogue de Velouta ne s'est pas ouvert"; }
  # Audacity opens it a little short of its last row.
  eval "$(xdotool getwindowgeometry --shell "$dialogue")"
  xdotool windowsize --sync "$dialogue" "$WIDTH" 415 && sleep 1
  eval "$(xdotool getwindowgeometry --shell "$dialogue")"
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$travail/dialogue.png"
  # Mode's list, opened over the dialog.
  xdotool mousemove $((X + 156)) $((Y + 280)) click 1 && sleep 1.5
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$travail/dialogue-mode.png"
  xdotool key Escape
  convert "$travail/dialogue.png" \( -size 24x"$HEIGHT" xc:white \) "$travail/dialogue-mode.png" +append \
    "$VELOUTA_CAPTURE" && echo "velouta-audacity : dialogue de Velouta enregistré dans $VELOUTA_CAPTURE"
fi

bilan
