#!/usr/bin/env bash
# Velouta's Standalone against its own settings file (~/.config/Velouta.settings), every case in
# a private home of its own, all of them at once on one virtual display, with no audio device
# (no sound card, no JACK server: the Standalone runs without one). Each case starts the real
# program on a crafted file; checks:
#   - a plug-in state (filterState) the framework's holder would decode blindly (a negative or
#     huge size, a truncated text, a block nested 50,000 levels deep, another root, garbage), or
#     a settings file that cannot be read safely (a folder, a named pipe, a file over 1 Mio): the
#     Standalone stays up, says why on its error stream, keeps the refused file beside the
#     settings (Velouta.settings.refuse, byte for byte), and what it saves when asked to quit
#     (SIGINT, the framework's own way) is the plug-in's default state; the audio device setup is
#     kept whenever the file itself was readable;
#   - ended by SIGTERM, by SIGHUP, or by a burst of both as a desktop logout sends them, it saves
#     first: the keys only the running Standalone writes (shouldMuteInput, windowX) appear, the
#     plug-in's state is the one it loaded (Threshold -30 dB, Mode Wide), the audio setup is
#     kept, and it quits cleanly; a SIGHUP the caller ignores (nohup) leaves it running;
#   - its window on screens of several sizes at the desktop's scale (1x, 2x, through the desktop's
#     scaling-factor setting the framework reads): where it fits, it opens at its size at 1x
#     times the scale; where it would not, it opens whole on the screen, as large as fits, and
#     where it was left when the screen allows; its title names the project's version;
#   - its desktop entry (resources/bureau) passes desktop-file-validate, and the window class it
#     names for docks is the running window's.
# The expected states are the renderer's (--state-out), at the defaults and at the setting.
#
# Usage: tester-autonome.sh STANDALONE VELOUTA-RENDER
# XVFB names the virtual display server if it is not on the PATH. VELOUTA_GARDER=1 keeps the
# working folder for inspection.
set -uo pipefail

standalone=$1 rendu=$2
ici=$(cd "$(dirname "$0")" && pwd)
xwininfo=${XWININFO:-xwininfo} xprop=${XPROP:-xprop}
valider=${DESKTOP_FILE_VALIDATE:-desktop-file-validate}
prefixe=velouta-autonome
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-autonome
declare -A pids

# The saved filterState of a settings file, decoded to its block on standard output.
etat_enregistre() {
  sed -n 's/.*<VALUE name="filterState" val="\([0-9]*\.[^"]*\)".*/\1/p' "$1" | head -n 1 | de_texte_juce
}
# A block of XML as the framework writes one (copyXmlToBinary): its magic, the text's length,
# the text and a final 0.
bloc_xml() {
  perl -e 'local $/; my $t = <STDIN>; print "VC2!", pack ("V", length ($t) + 1), $t, "\0";'
}

# The expected states, and a real one's text form.
sox -n -r 48000 -c 2 "$travail/silence.wav" trim 0 0.1 2>/dev/null || abandon "sox a échoué"
"$rendu" "$travail/silence.wav" "$travail/r.wav" --state-out "$travail/defauts.bin" >/dev/null ||
  abandon "le renderer a échoué"
"$rendu" "$travail/silence.wav" "$travail/r.wav" --threshold -30 --mode wide \
  --state-out "$travail/reglage.bin" >/dev/null || abandon "le renderer a échoué"
reel=$(en_texte_juce <"$travail/reglage.bin")

# The hostile states, each the value of filterState in an otherwise sound file.
declare -A etats=(
  [taille-negative]='-5.AAAA'
  [taille-enorme]='99999999999.AAAA'
  [taille-entiere-enorme]='2000000000.AAAA'
  [tronque]=${reel:0:$((${#reel} / 2))}
  [imbrique]=$(perl -e 'print "<VELOUTA>", "<a>" x 50000' | bloc_xml | en_texte_juce)
  [autre-racine]=$(printf '<?xml version="1.0"?>\n<AUTRE/>' | bloc_xml | en_texte_juce)
  [charabia]='zz%%!!pas un état'
)
# The cases where the settings file itself is refused, by how it is made.
fichiers=(dossier tube enorme)

reglages() { # HOME [ETAT] [CLES-EN-PLUS]
  mkdir -p "$1/.config"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    echo '  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="velouta-absent"/></VALUE>'
    [ -n "${2:-}" ] && echo "  <VALUE name=\"filterState\" val=\"$2\"/>"
    echo "${3:-}"
    echo '</PROPERTIES>'
  } >"$1/.config/Velouta.settings"
}

# A virtual display of that size (a free number, chosen by the server itself), its name in
# `affichage`. It announces its work area as a desktop does; the framework reads the screens'
# scale only then. -noreset keeps that announcement when its last client leaves.
ecran() { # LARGEURxHAUTEUR
  lancer_xvfb "$1" -noreset || abandon "arrêt"
  DISPLAY=$affichage "$xprop" -root -f _NET_WORKAREA 32cccc -set _NET_WORKAREA "0, 0, ${1/x/, }" ||
    abandon "xprop a échoué"
}

# One virtual display for the settings cases.
ecran 1100x760
DISPLAY=$affichage
export DISPLAY

lancer_cas() { # CAS [IGNORER-SIGHUP]
  local maison=$travail/$1
  mkdir -p "$maison/config/glib-2.0/settings" "$maison/cache"
  # The desktop's scale as a GNOME desktop sets it (1 unless ECHELLE says otherwise).
  printf '[org/gnome/desktop/interface]\nscaling-factor=uint32 %s\n' "${ECHELLE:-1}" \
    >"$maison/config/glib-2.0/settings/keyfile"
  lancer "pids[$1]" "$maison/sortie.log" standalone_chez "$maison" "${2:-}"
}
standalone_chez() { # HOME [IGNORER-SIGHUP]
  [ -n "$2" ] && trap '' HUP
  HOME=$1 XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache GSETTINGS_BACKEND=keyfile exec "$standalone"
}

# Sends the signals, then waits up to 15 s for the end; `code` is then the exit status, or what
# kept it from ending.
code=''
terminer() { # CAS SIGNAL...
  local cas=$1
  shift
  quitter "${pids[$cas]}" 15 "$@"
  code=$code_sortie
  unset "pids[$cas]"
}

for cas in "${!etats[@]}"; do
  reglages "$travail/$cas" "${etats[$cas]}"
  cp "$travail/$cas/.config/Velouta.settings" "$travail/$cas/original"
  lancer_cas "$cas"
done
for cas in "${fichiers[@]}"; do
  f=$travail/$cas/.config/Velouta.settings
  mkdir -p "$(dirname "$f")"
  case $cas in
    dossier) mkdir "$f" ;;
    tube) mkfifo "$f" ;;
    enorme) reglages "$travail/$cas" "$reel" "<VALUE name=\"bourre\" val=\"$(head -c 1200000 /dev/zero | tr '\0' x)\"/>"
      cp "$f" "$travail/$cas/original" ;;
  esac
  lancer_cas "$cas"
done
# Each case names the signals it gets, in order.
signaux=(TERM HUP TERM-HUP-TERM)
for cas in "${signaux[@]}" HUP-ignore; do
  reglages "$travail/$cas" "$reel"
  lancer_cas "$cas" "$([ "$cas" = HUP-ignore ] && echo oui)"
done
# The window's cases: the screen, the desktop's scale, and the position the settings saved
# (logical pixels), if any. 1x is the reference: it opens unscaled on any usual screen.
declare -A fenetres=(
  [1x]="1920x1200 1"
  [2x]="1920x1200 2"
  [2x-place]="1920x1200 2 40 30"
  [2x-grand]="3840x2400 2"
  [1x-petit]="1024x600 1"
)
declare -A affichages
for cas in "${!fenetres[@]}"; do
  read -r taille echelle x y <<<"${fenetres[$cas]}"
  [ -n "${affichages[$taille]:-}" ] || { ecran "$taille"; affichages[$taille]=$affichage; }
  [ -n "$x" ] && reglages "$travail/$cas" "" \
    "<VALUE name=\"windowX\" val=\"$x\"/><VALUE name=\"windowY\" val=\"$y\"/>"
  DISPLAY=${affichages[$taille]} ECHELLE=$echelle lancer_cas "$cas"
done
sleep 3

# The hostile states and files.
for cas in "${!etats[@]}" "${fichiers[@]}"; do
  maison=$travail/$cas f=$travail/$cas/.config/Velouta.settings
  kill -0 "${pids[$cas]}" 2>/dev/null
  verdict "$cas : en vie après 3 s" $? "$(tail -n 1 "$maison/sortie.log")"
  terminer "$cas" INT
  verdict "$cas : quitte proprement" "$([ "$code" = 0 ] && echo 0 || echo 1)" "code $code"
  ligne=$(grep -m 1 'Réglages enregistrés illisibles' "$maison/sortie.log")
  verdict "$cas : le dit" "$([ -n "$ligne" ] && echo 0 || echo 1)" "$ligne"
  case $cas in
    dossier) [ -d "$f.refuse" ] ;;
    tube) [ -p "$f.refuse" ] ;;
    *) cmp -s "$maison/original" "$f.refuse" ;;
  esac
  verdict "$cas : fichier refusé gardé" $? "$(ls -d "$f".refuse* 2>/dev/null)"
  # Only a regular file is read back: a pipe left in place would block the reading.
  [ -f "$f" ] && etat_enregistre "$f" >"$maison/etat.bin" 2>/dev/null &&
    cmp -s "$maison/etat.bin" "$travail/defauts.bin"
  verdict "$cas : réglages par défaut enregistrés" $? "$(wc -c 2>/dev/null <"$maison/etat.bin") octets"
  if [ -f "$maison/original" ] && [ "$cas" != enorme ]; then
    grep -q 'audioOutputDeviceName="velouta-absent"' "$f"
    verdict "$cas : réglage audio gardé" $? ""
  fi
done

# The signals.
for cas in "${signaux[@]}"; do
  maison=$travail/$cas f=$travail/$cas/.config/Velouta.settings
  IFS=- read -ra suite <<<"$cas"
  terminer "$cas" "${suite[@]}"
  verdict "SIG$cas : quitte proprement" "$([ "$code" = 0 ] && echo 0 || echo 1)" "code $code"
  grep -q 'name="shouldMuteInput"' "$f" && grep -q 'name="windowX"' "$f"
  verdict "SIG$cas : réglages enregistrés au signal" $? ""
  etat_enregistre "$f" >"$maison/etat.bin" 2>/dev/null && cmp -s "$maison/etat.bin" "$travail/reglage.bin"
  verdict "SIG$cas : état du plug-in gardé" $? "$(wc -c 2>/dev/null <"$maison/etat.bin") octets"
  grep -q 'audioOutputDeviceName="velouta-absent"' "$f"
  verdict "SIG$cas : réglage audio gardé" $? ""
done
kill -HUP "${pids[HUP-ignore]}"
sleep 1
kill -0 "${pids[HUP-ignore]}" 2>/dev/null
verdict "SIGHUP ignoré : toujours là" $? ""
terminer HUP-ignore TERM
verdict "SIGHUP ignoré : SIGTERM le termine" "$([ "$code" = 0 ] && echo 0 || echo 1)" "code $code"

# The window. The one a case's process shows, "TITLE|WIDTH HEIGHT X Y" in the screen's pixels,
# once it is mapped (up to 10 s), in `vue`, its X identifier in `id`.
vue='' id=''
fenetre_de() { # CAS
  local affichage=${affichages[${fenetres[$1]%% *}]}
  vue=
  for _ in $(seq 100); do
    for id in $(DISPLAY=$affichage "$xwininfo" -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) "Velouta.*/\1/p'); do
      DISPLAY=$affichage "$xprop" -id "$id" _NET_WM_PID | grep -q "= ${pids[$1]}\$" || continue
      vue=$(DISPLAY=$affichage "$xwininfo" -id "$id" | awk '
        /Window id:/ { sub (/^[^"]*"/, ""); sub (/"$/, ""); titre = $0 }
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { l = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { vu = 1 }
        END { if (vu) print titre "|" l, h, x, y }')
      [ -n "$vue" ] && return
    done
    sleep 0.1
  done
}
racine=$(cd "$ici/../.." && pwd)
version=$(sed -n 's/^project (Velouta VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")
read -r largeur hauteur < <(sed -n 's/.*static constexpr int \(largeur\|hauteur\) = \([0-9]*\);.*/\2/p' \
  "$racine/editor/PluginEditor.h" | tr '\n' ' ')
if [ -z "$version" ] || [ -z "$hauteur" ]; then abandon "version ou taille de l'éditeur introuvable"; fi

fenetre_de 1x
titre=${vue%%|*}
read -r l1 h1 _ _ <<<"${vue#*|}"
verdict "fenêtre 1x : le titre nomme la version" "$([ "$titre" = "Velouta $version" ] && echo 0 || echo 1)" "« $titre »"
verdict "fenêtre 1x : l'éditeur à sa taille" "$([ "${l1:-0}" -ge "$largeur" ] && [ "${h1:-0}" -ge "$hauteur" ] && echo 0 || echo 1)" \
  "${l1:-?} x ${h1:-?} pour ${largeur} x ${hauteur}"
for cas in "${!fenetres[@]}"; do
  read -r taille echelle x y <<<"${fenetres[$cas]}"
  L=${taille%x*} H=${taille#*x}
  fenetre_de "$cas"
  read -r l h gx gy <<<"${vue#*|}"
  if [ -z "$vue" ]; then
    verdict "fenêtre $cas : montrée" 1 "$(tail -n 1 "$travail/$cas/sortie.log")"
    continue
  fi
  mesure="${l} x ${h} en ${gx},${gy} sur ${L} x ${H} à ${echelle}x"
  [ "$gx" -ge 0 ] && [ "$gy" -ge 0 ] && [ $((gx + l)) -le "$L" ] && [ $((gy + h)) -le "$H" ]
  verdict "fenêtre $cas : entière sur l'écran" $? "$mesure"
  la=$((l1 * echelle)) ha=$((h1 * echelle))
  if [ "$la" -le "$L" ] && [ "$ha" -le "$H" ]; then
    [ "$l" = "$la" ] && [ "$h" = "$ha" ]
    verdict "fenêtre $cas : à sa taille" $? "$mesure, attendu ${la} x ${ha}"
  else
    # As large as fits: one side meets the screen, within the pixels the rounding keeps spare.
    [ "$l" -lt "$la" ] && [ "$h" -lt "$ha" ] &&
      { [ $((L - l)) -le $((4 * echelle)) ] || [ $((H - h)) -le $((4 * echelle)) ]; }
    verdict "fenêtre $cas : réduite à l'écran" $? "$mesure, ${la} x ${ha} sans réduction"
  fi
  if [ -n "$x" ]; then
    ax=$((x * echelle < L - l ? x * echelle : L - l)) ay=$((y * echelle < H - h ? y * echelle : H - h))
    [ "$gx" = "$ax" ] && [ "$gy" = "$ay" ]
    verdict "fenêtre $cas : où elle était" $? "$mesure, attendu en ${ax},${ay}"
  fi
done

# The desktop entry.
entree=$racine/resources/bureau/velouta.desktop
avis=$("$valider" "$entree" 2>&1)
verdict "entrée de bureau : valide" $? "${avis:-desktop-file-validate ne dit rien}"
fenetre_de 1x
classe=$(DISPLAY=${affichages[1920x1200]} "$xprop" -id "$id" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
attendue=$(sed -n 's/^StartupWMClass=//p' "$entree")
verdict "entrée de bureau : classe de la fenêtre" "$([ -n "$classe" ] && [ "$classe" = "$attendue" ] && echo 0 || echo 1)" \
  "« $attendue » pour « $classe »"

for cas in "${!fenetres[@]}"; do
  terminer "$cas" TERM
  verdict "fenêtre $cas : quitte proprement" "$([ "$code" = 0 ] && echo 0 || echo 1)" "code $code"
done

# In a Debug build the framework's assertions count, as in the other tests: their lines are
# passed on.
cat "$travail"/*/sortie.log | grep 'JUCE Assertion failure' | sort | uniq -c

bilan
