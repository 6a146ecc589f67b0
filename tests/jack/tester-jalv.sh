#!/usr/bin/env bash
# Velouta's LV2 in jalv 1.6.6, a generic LV2 host over JACK (its console build: no display), on a
# private JACK server on its dummy backend, run synchronously as for the Standalone's test. jalv
# leaves its ports unconnected: velouta-jack wires its player and recorder to them itself, plays a
# stereo voice (the demo voice on the left; on the right, the voice 6 dB lower and 2.5 ms later)
# and records Velouta's outputs in the same cycles. Three runs, each in its own jalv:
#   - reglage: the settings given on jalv's command line through the control ports' symbols
#     (-c seuil=-30 -c mode=1), with no UI and its input ignored (-i), as a background job runs it.
#     jalv 1.6.6 applies -c with or without -s: it restores the plug-in's default state (its
#     description read as a state), then writes the values to the ports, before the first run;
#   - session: `jalv -l DIR` on a session folder in the form jalv writes one, holding the state of
#     tests/donnees/session-lv2-1.0.0, saved before the LV2 had control ports (Threshold -30,
#     Wide, 4000 Hz, Range 12). jalv 1.6.6 reads DIR/state.ttl alone (no manifest) and takes the
#     file's own URI for the state's, as it writes it when it saves; the fixture names its state
#     (<urn:...>), so jalv refuses it as it is: the copy names it by its file;
#   - preset: that fixture unchanged, found as a preset through LV2_PATH and applied, while the
#     plug-in runs, from jalv's console, typed on its standard input as a user does: `presets`
#     (which loads the presets' data: in 1.6.6, `preset URI` alone applies an empty state), then
#     `preset URI`;
#   - prereglage: one of the bundle's factory presets (the first the renderer's --help lists),
#     applied the same way, then `controls`, which prints the values jalv's ports hold.
# Checks, for each run:
#   - the probe's round trip through jalv takes the plug-in's latency, 72 samples, on both
#     channels (jalv does not compensate it), and jalv publishes those 72 samples on its ports;
#   - the recording, past those 72 samples, equals the renderer's output for the same file and
#     settings within the renderer's 24-bit rounding, on both channels, and exactly once written
#     to 24 bits as the renderer writes them;
#   - jalv then quits cleanly.
# And: the renderer's outputs at the defaults, at -30/Wide and at the session's settings all
# differ, so each match shows what jalv set or restored; jalv lists the seven settings as its
# controls, with the values -c gave; jalv lists the factory presets the renderer's --help names,
# no more, no fewer; after the factory preset, its controls hold the values of the state the
# renderer saves at that preset, and the recording is the renderer's --preset render.
# Every figure goes out on a line starting with "velouta-jalv :".
#
# Usage: tester-jalv.sh BUNDLE VELOUTA-JACK VELOUTA-RENDER VELOUTA-COMPARER VOIX SESSION
#   SESSION: the folder tests/donnees/session-lv2-1.0.0.
# JACKD and JALV name the programs if they are not on the PATH. VELOUTA_GARDER=1 keeps the
# working folder (recordings, logs) for inspection.
set -uo pipefail

bundle=$1 client=$2 rendu=$3 comparer=$4 voix=$5 session=$6
ici=$(cd "$(dirname "$0")" && pwd)
jalv=${JALV:-jalv}
uri=${VELOUTA_URI_LV2:?the LV2 URI, from the build}
latence=72
canaux=2

prefixe=velouta-jalv
# shellcheck source=commun.sh
. "$ici/commun.sh"
pid_client='' pid_jalv='' pid_rendus=''
# The console's pipe first, or jalv would wait for its end.
a_la_fin 'exec 3>&-'

environnement_prive
# jalv's lilv finds plug-ins and presets through LV2_PATH alone: the bundle under test, and the
# fixture's folder, a bundle of one preset.
installer_bundle lv2 "$bundle"
cp -r "$session" "$LV2_PATH/session-1.0.0"
preset=$(grep -m1 -o '^<[^>]*>' "$session/state.ttl" | tr -d '<>')
[ -n "$preset" ] || abandon "pas d'état nommé dans $session/state.ttl"

# The session as jalv saves one: the same state, named by its file.
mkdir -p "$travail/session-jalv"
sed "s|^<$preset>|<>|" "$session/state.ttl" >"$travail/session-jalv/state.ttl"
sed "s|^<$preset>|<state.ttl>|" "$session/manifest.ttl" >"$travail/session-jalv/manifest.ttl"
grep -q '^<>' "$travail/session-jalv/state.ttl" || abandon "réécriture de la session impossible"

# The factory presets as the renderer's --help lists them, "ID<TAB>NAME" a line: the build's
# table, which jalv must find in the bundle.
lister_prereglages "$travail/prereglages.txt" || abandon "le renderer ne liste aucun préréglage"
id_prereglage=$(head -n 1 "$travail/prereglages.txt" | cut -f 1)
nom_prereglage=$(head -n 1 "$travail/prereglages.txt" | cut -f 2)

# The renderer works on one core while jalv records on the other; in a session of its own, so
# that it can be stopped whole.
preparer_voix
lancer -g pid_rendus "$travail/rendus.log" bash -c '"$1" "$2" "$3/rendu-defauts.wav" &&
  "$1" "$2" "$3/rendu-reglage.wav" --threshold -30 --mode wide &&
  "$1" "$2" "$3/rendu-session.wav" --threshold -30 --mode wide --frequency 4000 --range 12 &&
  "$1" "$2" "$3/rendu-prereglage.wav" --preset "$4" --state-out "$3/prereglage.etat"' \
  rendus "$rendu" "$entree" "$travail" "$id_prereglage"

lancer_jackd || abandon "arrêt"

# jalv makes a folder of its own in /tmp (its name is fixed there) and removes it when it quits
# cleanly. After a jalv that did not, the empty ones that appeared during its run go.
tmp_jalv() { find /tmp -maxdepth 1 -name 'jalv-??????' -type d -user "$(id -u)" 2>/dev/null | sort; }
avant_jalv=
ramasser_tmp_jalv() {
  comm -13 <(echo "$avant_jalv") <(tmp_jalv) | while read -r d; do
    [ -n "$d" ] && rmdir "$d" 2>/dev/null
  done
}

# Quits jalv as a user does: end of input at its console, SIGINT otherwise. Sets code_jalv.
code_jalv=''
quitter_jalv() {
  if [ "$1" = 1 ]; then
    exec 3>&-
    quitter "$pid_jalv" 15
  else
    quitter "$pid_jalv" 15 INT
  fi
  code_jalv=$code_sortie pid_jalv=''
  [ "$code_jalv" = 0 ] || ramasser_tmp_jalv
}

# What jalv's console lists as the plug-in's controls, the last value of each, on one line.
controles_jalv() {
  local log=$1 s v texte=
  for s in "${reglages_velouta[@]}"; do
    v=$(sed -n "s/^\\(> \\)*$s = \\([-0-9.]*\\)$/\\2/p" "$log" | tail -n 1)
    texte+="${texte:+, }$s = ${v:-absent}"
  done
  echo "$texte"
}

# The latency jalv publishes on its ports (velouta-jack reads it once everything is wired): the
# largest value in either direction must be the plug-in's; where it lies is said.
verifier_latence_publiee() {
  local log=$1 port capture lecture valeur=0 ou=
  while read -r port capture lecture; do
    [ "$capture" -gt "$valeur" ] && valeur=$capture
    [ "$lecture" -gt "$valeur" ] && valeur=$lecture
    [ "$capture" -gt 0 ] && ou+="${ou:+, }${port#*:} en capture"
    [ "$lecture" -gt 0 ] && ou+="${ou:+, }${port#*:} en lecture"
  done < <(sed -n 's/^latence publiée par \([^ ]*\) : capture [0-9]* \([0-9]*\), lecture [0-9]* \([0-9]*\)$/\1 \2 \3/p' "$log")
  if [ "$valeur" = "$latence" ]; then
    verdict "latence publiée par jalv" 0 "$valeur échantillons, sur ${ou}"
  else
    verdict "latence publiée par jalv" 1 "${valeur} échantillons (${ou:-nulle part}), attendue $latence"
  fi
}

# A jalv that stopped during a run, said.
jalv_arrete() {
  pid_jalv=''
  ramasser_tmp_jalv
  journal "$nom : jalv s'est arrêté pendant l'essai" "$log"
}

# jalv's ports are up once its last output is.
ports_jalv() { jack_lsp "$1:audio_out_$canaux" 2>/dev/null | grep -q .; }

# essai NAME CONSOLE-COMMANDS JALV-ARGUMENTS...
# Records jalv-NAME.log, client-NAME.log and enregistrement-NAME.wav; true when there is a
# recording to compare. With commands, jalv reads them at its console from a pipe that stays open
# until it must quit; without, it ignores its input (-i, which jalv 1.6.6 accepts though its -h
# does not list it: without it, jalv quits at the end of its input, at once when there is none).
# A recording with a hole, when the server skipped cycles on a loaded machine, says nothing of
# the plug-in: that run alone is made again, once.
essai() {
  local essais=0
  while :; do
    essais=$((essais + 1))
    essai_une_fois "$@"
    local code=$?
    [ $code = 2 ] || return $code
    if [ $essais -ge 2 ]; then
      verdict "$1 : velouta-jack" 1 "des cycles ont encore manqué à l'enregistreur"
      return 1
    fi
    echo "velouta-jalv : $1 : des cycles ont manqué à l'enregistreur (machine chargée) : essai refait"
  done
}

essai_une_fois() {
  local nom=$1 commandes=$2 console=0
  shift 2
  local cible=velouta-$nom log=$travail/jalv-$nom.log clog=$travail/client-$nom.log
  echo "velouta-jalv : $nom : jalv $*${commandes:+, à sa console : $(echo "$commandes" | paste -sd ';' | sed 's/;/ ; /g')}"
  avant_jalv=$(tmp_jalv)
  if [ -n "$commandes" ]; then
    console=1
    rm -f "$travail/console"
    mkfifo "$travail/console"
    lancer -e "$travail/console" pid_jalv "$log" "$jalv" -x -n "$cible" "$@"
    exec 3>"$travail/console"
  else
    lancer pid_jalv "$log" "$jalv" -i -x -n "$cible" "$@"
  fi

  if ! attendre_pendant "$pid_jalv" 30 ports_jalv "$cible"; then
    journal "$nom : jalv n'a pas ouvert ses ports" "$log"
    quitter_jalv $console
    verdict "$nom : jalv démarre" 1 "pas de ports $cible:audio_*"
    return 1
  fi

  if [ $console = 1 ]; then
    # The console takes one command a line, in order, on one thread: the help text, which it
    # writes last, shows that the commands before it are done.
    printf '%s\nhelp\n' "$commandes" >&3
    attendre 10 grep -q 'SYMBOL = VALUE' "$log" || { journal "$nom : jalv ne répond pas à sa console" "$log"; abandon "arrêt"; }
  fi

  # The client must not hold the console open: jalv would never see its end.
  lancer pid_client "$clog" "$client" "$travail/voix.raw" "$travail/enregistrement-$nom.wav" \
    --canaux $canaux --cible "$cible" --entrees audio_in_ --sorties audio_out_ --brancher \
    --queue $latence --attente 30 3>&-
  attendre_pret "$clog" $pid_client || { journal "$nom : velouta-jack n'a pas démarré" "$clog"; abandon "arrêt"; }

  suivre_client "$pid_client" "$clog" "$pid_jalv" "quitter_jalv $console" jalv_arrete
  pid_client=
  dire_client "$clog" | sed "s/^velouta-jalv : /velouta-jalv : $nom : /"
  [ -n "$pid_jalv" ] && quitter_jalv $console
  echo "velouta-jalv : $nom : contrôles de jalv : $(controles_jalv "$log")"
  if [ "$code_client" -ne 0 ]; then
    grep -q "^échec : des cycles ont manqué" "$clog" && return 2
    journal "$nom : jalv" "$log"
    verdict "$nom : velouta-jack" 1 "code $code_client"
    return 1
  fi
  if [ "$code_jalv" = 0 ]; then
    verdict "$nom : jalv quitte proprement" 0 "code 0"
  else
    journal "$nom : jalv" "$log"
    verdict "$nom : jalv quitte proprement" 1 "$code_jalv"
  fi
  local avant=$prefixe
  prefixe="velouta-jalv : $nom"
  verifier_latence "$clog"
  verifier_latence_publiee "$clog"
  prefixe=$avant
}

# comparer_essai NAME SETTING-TEXT REFERENCE
comparer_essai() {
  local nom=$1 reglage=$2 reference=$3 enregistrement=$travail/enregistrement-$1.wav
  local avant=$prefixe echecs_avant=$echecs
  prefixe="velouta-jalv : $nom"
  verifier_enregistrement jalv "$reglage" "$reference" "$enregistrement"
  # A recording at the defaults means that what jalv set or restored never reached the sound.
  if [ $echecs -gt $echecs_avant ] &&
    "$comparer" "$travail/rendu-defauts.wav" "$enregistrement" --saut $latence >/dev/null 2>&1; then
    echo "$prefixe : l'enregistrement est le rendu aux réglages par défaut : ce que jalv a donné n'a pas atteint le son"
  fi
  prefixe=$avant
}

ok_reglage=0 ok_session=0 ok_preset=0
essai reglage "" -c seuil=-30 -c mode=1 "$uri" && ok_reglage=1
# jalv lists the seven settings as its controls, those given on its command line with their values.
controles=$(controles_jalv "$travail/jalv-reglage.log")
bons=1
[[ "$controles" == *absent* ]] && bons=0
[[ "$controles" == *"seuil = -30.000000"*"mode = 1.000000"* ]] || bons=0
verdict "reglage : jalv montre les sept réglages, avec les valeurs de -c" $((1 - bons)) "$controles"

essai session "" -l "$travail/session-jalv" && ok_session=1
essai preset "presets
preset $preset" "$uri" && ok_preset=1

# What jalv's `presets` printed, "URI<TAB>LABEL" a line; the fixture's own preset aside, the
# labels are the factory presets' names.
sed -n 's/^\(> \)*\([a-z][a-z+.-]*:[^ ]*\) (\(.*\))$/\2\t\3/p' "$travail/jalv-preset.log" |
  grep -v "^$preset$(printf '\t')" | sort -u >"$travail/presets-jalv.txt"
if diff <(cut -f 2 "$travail/presets-jalv.txt" | sort) <(cut -f 2 "$travail/prereglages.txt" | sort) \
  >"$travail/presets.diff"; then
  verdict "jalv liste les préréglages d'usine" 0 "$(cut -f 2 "$travail/presets-jalv.txt" | paste -sd '|' | sed 's/|/ ; /g')"
else
  verdict "jalv liste les préréglages d'usine" 1 "écarts avec --help du renderer : $(paste -sd ' ' "$travail/presets.diff")"
fi
uri_prereglage=$(awk -F '\t' -v nom="$nom_prereglage" '$2 == nom { print $1 }' "$travail/presets-jalv.txt")
ok_prereglage=0
if [ -n "$uri_prereglage" ]; then
  essai prereglage "presets
preset $uri_prereglage
controls" "$uri" && ok_prereglage=1
else
  verdict "prereglage : jalv trouve « $nom_prereglage »" 1 "absent de sa liste"
fi

wait $pid_rendus || { journal "le renderer" "$travail/rendus.log"; pid_rendus=; abandon "le renderer a échoué"; }
pid_rendus=
verifier "le réglage change le son (rendus du renderer)" \
  "$travail/rendu-defauts.wav" "$travail/rendu-reglage.wav" --different
verifier "la fréquence et la plage de la session changent le son (rendus du renderer)" \
  "$travail/rendu-reglage.wav" "$travail/rendu-session.wav" --different
[ $ok_reglage = 1 ] && comparer_essai reglage "seuil -30 dB, Wide, par -c" "$travail/rendu-reglage.wav"
[ $ok_session = 1 ] &&
  comparer_essai session "session par -l : seuil -30 dB, Wide, 4000 Hz, plage 12 dB" "$travail/rendu-session.wav"
[ $ok_preset = 1 ] &&
  comparer_essai preset "preset à la console : seuil -30 dB, Wide, 4000 Hz, plage 12 dB" "$travail/rendu-session.wav"
if [ $ok_prereglage = 1 ]; then
  verifier "le préréglage $id_prereglage change le son (rendus du renderer)" \
    "$travail/rendu-defauts.wav" "$travail/rendu-prereglage.wav" --different
  comparer_essai prereglage "préréglage « $nom_prereglage » à la console" "$travail/rendu-prereglage.wav"
  # The seven values of the state the renderer saves at the preset, as jalv prints its controls.
  attendu=
  for s in "${reglages_velouta[@]}"; do
    v=$(valeur_etat "$travail/prereglage.etat" "$s")
    attendu+="${attendu:+, }$s = $(printf '%f' "${v:-nan}")"
  done
  lus=$(controles_jalv "$travail/jalv-prereglage.log")
  [ "$lus" = "$attendu" ]
  verdict "prereglage : les contrôles de jalv après le préréglage sont ses valeurs" $? "$lus${lus:+ }$([ "$lus" = "$attendu" ] || echo "(attendu : $attendu)")"
fi

bilan
