#!/usr/bin/env bash
# Velouta on a live microphone through PipeWire's filter chain (Debian 12's PipeWire 0.3.65),
# headless. A private PipeWire daemon on Debian's own configuration, with no sound card and
# clocked by its dummy driver at 48 kHz, loads the users' configuration
# (resources/pipewire/velouta-micro.conf) in both ways its comments give: inside the daemon (a
# pipewire.conf.d drop-in) and as its own process (`pipewire -c`). The file is the shipped one;
# only two of its settings are changed, Threshold to -30 and Mode to Wide, and LV2_PATH holds
# only the built bundle. Each way checks:
#   - the filter shows Velouta's seven settings as its controls, with the file's values;
#   - the demo voice, played into the filter with pw-cat and recorded from the virtual
#     microphone with pw-cat, equals the renderer's output at the same settings once aligned;
#   - the recording starts with digital silence, and the voice lands a whole number of graph
#     cycles plus Velouta's latency after the recording's start.
#
# What a real-time path allows, and why the tolerance is what it is:
#   - pw-cat plays the 24-bit file as 32-bit integers (libsndfile shifts each sample up 8 bits)
#     and PipeWire's converter turns them into floats: a 24-bit sample is exact in a float, so
#     the plug-in gets exactly the floats the renderer reads from the same file.
#   - Everything runs at 48 kHz (the file, the graph's only allowed rate, the recorder), so no
#     resampler is engaged; the graph carries 32-bit floats from end to end, the streams' volume
#     is 1 and PipeWire's converter does not dither (dither.method none). The recorder, asked for
#     32-bit floats, writes the plug-in's output unchanged: a stand-in plug-in at unity gain came
#     back bit for bit over the whole voice.
#   - The renderer writes 24 bits through the framework's writer, which turns each float into a
#     32-bit integer (rounded, scaled by 2^31 - 1) and keeps its top 24 bits (a floor). Its
#     samples therefore sit up to one 24-bit step below the floats, plus at most 2/256 of a step
#     from the 32-bit stage: the tolerance is 1.01 steps, the least this path allows.
#   - A real-time recording starts and stops when its programs do: the recorder is linked first
#     and runs a few cycles of silence before the player's first one, and keeps recording the
#     plug-in's output for silence after the voice. The offset is searched (velouta-aligner);
#     player and recorder both start on a cycle's boundary and the filter adds no buffering, so
#     the offset must be whole cycles plus Velouta's latency (72 samples), which PipeWire
#     0.3.65's filter chain neither compensates nor reports (the figure printed is what PipeWire
#     announces). What precedes the voice must be digital silence; what follows is not compared
#     (the renderer's output is as long as the input).
#   - A cycle missed on the way drops, or replaces with silence, a whole cycle of audio: when
#     the graph misses its deadline (an xrun), and when pw-cat's own loop, which reads and
#     writes its buffers outside the real-time thread (it does not ask PipeWire for real-time
#     processing), falls behind. This shared, loaded machine did both with 21 ms cycles (1024
#     samples), in about half the runs, often with no xrun logged. So the graph runs cycles of
#     8192 samples (170 ms), the largest PipeWire allows; the daemon and the filter run on
#     real-time threads, pw-cat entirely under a real-time policy where the system allows it,
#     and its files sit in memory (tmpfs), since a disk under write-back load stalls a writer.
#     PipeWire logs the xruns it sees; a way whose comparison fails after PipeWire reported one
#     is played once more, and says so. Any other failure fails at once.
# No session manager runs: the script does its part, configuring the streams' ports (one mono
# port each, as WirePlumber does) and linking them with pw-link.
# Every figure goes out on a line starting with "velouta-pipewire :".
#
# Usage: tester-pipewire.sh BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VELOUTA-ALIGNER VOIX CONF
# VELOUTA_GARDER=1 keeps the working folder (configurations, recordings, logs) for inspection.
set -uo pipefail

bundle=$1 rendu=$2 comparer=$3 aligner=$4 voix=$5 conf=$6
latence=72
cycle=8192
# The file's own node names: the filter's input stream and the virtual microphone.
entree_filtre=capture.velouta_micro
sortie_filtre=velouta_micro
reglages_rendu=(--threshold -30 --mode wide)
tolerance=1.01

ici=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
# In memory where there is a tmpfs, for the recorder's sake (above).
preparer_travail velouta-pipewire /dev/shm

# PipeWire, its clients and the plug-in read and write only under the working folder; nothing
# inherited may point them at the user's daemon.
environnement_prive
installer_bundle lv2 "$bundle"
mkdir -p "$XDG_CONFIG_HOME/pipewire"
cp "$voix" "$travail/voix.wav"

# The users' file with the test's two settings. Each must have been found and changed, or the
# test would quietly play the file's defaults.
fichier=$travail/velouta-micro.conf
regler() { sed -E "s/^(\s*$1\s*=\s*)[-0-9.]+/\1$2/"; }
regler seuil -30.0 <"$conf" | regler mode 1.0 >"$fichier"
[ "$(diff "$conf" "$fichier" | grep -c '^>')" -eq 2 ] || abandon "seuil et mode introuvables dans $conf"

# The daemon: Debian's own configuration, the one users' sessions run (it opens no sound card and
# clocks the graph with its dummy driver), copied under another name so that no system drop-in
# applies, and the test's settings as a drop-in of its own: no D-Bus, one rate, fixed cycles
# (virtual machines get smaller ones by default, hence vm.overrides). Way 1 adds the users' file
# as a second drop-in, as its comments tell users to install it; way 2 runs it apart.
base=/usr/share/pipewire/pipewire.conf
[ -f "$base" ] || abandon "$base absent (paquet pipewire)"
for config in demon-avec-filtre demon-seul; do
  cp "$base" "$XDG_CONFIG_HOME/pipewire/$config.conf"
  mkdir -p "$XDG_CONFIG_HOME/pipewire/$config.conf.d"
  cat >"$XDG_CONFIG_HOME/pipewire/$config.conf.d/00-essai.conf" <<EOF
context.properties = {
    support.dbus = false
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum = $cycle
    default.clock.min-quantum = $cycle
    default.clock.max-quantum = $cycle
    vm.overrides = { default.clock.min-quantum = $cycle }
}
EOF
done
cp "$fichier" "$XDG_CONFIG_HOME/pipewire/demon-avec-filtre.conf.d/"

# Lists are read to their end: a reader that stops at the first match would leave the lister to
# die on a broken pipe, which pipefail turns into a miss.
noeud_present() { pw-cli ls Node </dev/null | grep -c "node.name = \"$1\"" >/dev/null; }
port_present() { pw-link "$1" | grep -cx "$2" >/dev/null; }
vivant() { kill -0 "$1" 2>/dev/null; }

# The session manager's part: one mono port of 32-bit floats per stream (the streams' channel
# layouts come from the file and from pw-cat's --channel-map).
configurer_ports() {
  pw-cli s "$1" PortConfig "{ \"direction\": \"$2\", \"mode\": \"dsp\", \"format\": {
    \"mediaType\": \"audio\", \"mediaSubtype\": \"raw\", \"format\": \"F32P\", \"rate\": 48000,
    \"channels\": 1, \"position\": [ \"MONO\" ] } }" </dev/null >/dev/null
}

# The settings as the filter shows them, "name value" per line.
controles() {
  pw-cli e "$entree_filtre" Props </dev/null |
    awk '/String "velouta:/ { nom = $2; gsub(/"|velouta:/, "", nom); getline; print nom, $2 }'
}

# What the filter must show: the seven settings with the values written in the file.
attendus() {
  local nom
  for nom in "${reglages_velouta[@]}"; do
    sed -En "s/^\s*$nom\s*=\s*([-0-9.]+).*/$nom \1/p" "$fichier"
  done
}

verifier_controles() {
  local nom=$1 vus
  vus=$(controles)
  local manquants
  manquants=$(attendus | awk 'NR == FNR { vu[$1] = $2; next }
      !($1 in vu) || vu[$1] + 0 != $2 + 0 {
        printf " %s (fichier %s, filtre %s)", $1, $2, ($1 in vu) ? vu[$1] : "absent" }' \
    <(echo "$vus") -)
  local ligne
  ligne=$(attendus | awk 'NR == FNR { vu[$1] = $2; next } { printf " %s=%g", $1, vu[$1] }' <(echo "$vus") -)
  if [ -z "$manquants" ] && [ "$(attendus | wc -l)" -eq ${#reglages_velouta[@]} ]; then
    verdict "$nom : contrôles du filtre" 0 "$ligne"
  else
    verdict "$nom : contrôles du filtre" 1 "${manquants:- réglages du fichier incomplets}"
  fi
}

# What PipeWire announces for the virtual microphone's port, upstream of it (capture side):
# its rate-based and time-based parts, in samples at 48 kHz.
latence_annoncee() {
  local noeud port
  noeud=$(pw-cli ls Node </dev/null | awk -v n="\"$sortie_filtre\"" '
    /^\tid / { id = $2 + 0 } $1 == "node.name" && $3 == n { print id }')
  port=$(pw-cli ls Port </dev/null | awk -v n="\"$noeud\"" '
    /^\tid / { id = $2 + 0 } $1 == "node.id" && $3 == n && !vu { print id; vu = 1 }')
  [ -n "$port" ] || return
  pw-cli e "$port" Latency </dev/null |
    awk '/Direction:Input/ { amont = 1 } /Direction:Output/ { amont = 0 }
         amont && /minQuantum/ { getline; q = $2 } amont && /minRate/ { getline; r = $2 }
         amont && /minNs/ { getline; ns = $2 }
         END { printf "%g échantillons (quantum x %g + %d + %d ns)", q * '"$cycle"' + r + ns * 48000 / 1e9, q, r, ns }'
}

# pw-cat under a real-time policy, where the system grants one (above).
temps_reel=()
chrt -f 20 true 2>/dev/null && temps_reel=(chrt -f 20)

mxruns() { grep -c 'graph not finished' "$1" 2>/dev/null; }

# The ways as the figures name them.
libelle() { if [ "$1" = processus ]; then echo "processus à part"; else echo "dans le démon"; fi; }

# One way, one pass: the daemon (and in way 2 the file's own process), the controls, the voice
# played and recorded, the comparison. Returns 0 on success, 1 on failure, 3 on a failure after
# PipeWire reported a missed cycle.
passage() {
  local facon=$1 essai=$2
  local dossier=$travail/$facon-$essai
  local nom
  nom=$(libelle "$facon")
  mkdir -p "$dossier"

  local config=demon-seul.conf
  [ "$facon" = demon ] && config=demon-avec-filtre.conf
  # The graph logs a missed cycle only at debug level: that topic alone is raised.
  PIPEWIRE_DEBUG='2,pw.node:4' lancer_pipewire "$config" "$dossier/pipewire.log" ||
    { echec "$nom : arrêt du passage"; return 1; }
  local demon=$pid_pipewire filtre=$pid_pipewire
  [ "$facon" = processus ] && lancer filtre "$dossier/filtre.log" "${PIPEWIRE:-pipewire}" -c "$fichier"
  # Says so and succeeds when the process that runs the filter (the daemon in way 1) has died.
  filtre_mort() {
    vivant "$filtre" && vivant "$demon" && return 1
    local mort=$filtre journal=$dossier/filtre.log
    vivant "$demon" || { mort=$demon; journal=$dossier/pipewire.log; }
    wait "$mort"
    local code=$?
    local signal=
    [ $code -gt 128 ] && signal=", signal $((code - 128))"
    echec "$nom : le processus qui porte le filtre est mort (code $code$signal) :"
    grep -v '^\[D\]' "$journal" | tail -n 10 | sed 's/^/    /'
    grep -qv '^\[D\]' "$journal" || echo "    (rien d'autre que du débogage dans $(basename "$journal"))"
    return 0
  }
  if ! attendre 15 noeud_present "$sortie_filtre" || ! noeud_present "$entree_filtre"; then
    local vus sorti=
    vus=$(pw-cli ls Node </dev/null 2>&1 | sed -n 's/.*node.name = / /p' | tr -d '\n')
    [ "$facon" = processus ] && ! vivant "$filtre" && sorti="son processus est sorti ; "
    echec "$nom : la chaîne de filtres n'apparaît pas (${sorti}nœuds vus :$vus) :"
    grep -v '^\[D\]' "$dossier"/*.log | tail -n 15 | sed 's/^/    /'
    return 1
  fi
  verifier_controles "$nom"

  # The recorder is linked first, so that it hears the voice from its first sample.
  local enregistreur=velouta-essai.enregistreur lecteur=velouta-essai.lecteur
  configurer_ports "$entree_filtre" Input
  configurer_ports "$sortie_filtre" Output
  local pid_enregistreur pid_lecteur
  lancer pid_enregistreur "$dossier/enregistreur.log" "${temps_reel[@]}" pw-cat --record --target 0 \
    --rate 48000 --channels 1 --channel-map mono --format f32 -P "node.name=$enregistreur" \
    "$dossier/enregistrement.wav"
  lancer pid_lecteur "$dossier/lecteur.log" "${temps_reel[@]}" pw-cat --playback --target 0 \
    --channel-map mono -P "node.name=$lecteur" "$travail/voix.wav"
  if ! attendre 10 noeud_present "$enregistreur" || ! attendre 10 noeud_present "$lecteur"; then
    echec "$nom : pw-cat ne se connecte pas au démon"
    return 1
  fi
  configurer_ports "$enregistreur" Input
  configurer_ports "$lecteur" Output
  local ports=("-o:$sortie_filtre:capture_MONO" "-i:$enregistreur:input_MONO" "-o:$lecteur:output_MONO"
    "-i:$entree_filtre:input_MONO")
  local p
  for p in "${ports[@]}"; do
    if ! attendre 10 port_present "${p%%:*}" "${p#*:}"; then
      echec "$nom : port ${p#*:} absent"
      return 1
    fi
  done
  local xruns_avant
  xruns_avant=$(mxruns "$dossier/pipewire.log")
  if ! pw-link "$sortie_filtre:capture_MONO" "$enregistreur:input_MONO" ||
    ! pw-link "$lecteur:output_MONO" "$entree_filtre:input_MONO"; then
    # The filter starts with its first link: a plug-in that crashes takes the link down with it.
    sleep 0.5
    filtre_mort || echec "$nom : pw-link refuse de relier le filtre"
    return 1
  fi
  # Once the voice flows, what PipeWire says of the filter's latency.
  sleep 1
  local annonce
  annonce=$(latence_annoncee 2>/dev/null)
  echo "velouta-pipewire : $nom : latence annoncée par PipeWire pour $sortie_filtre : ${annonce:-illisible}"

  # The player ends on its own at the end of the file; the voice lasts 17 s.
  local duree
  duree=$(($(soxi -s "$voix") / 48000 + 30))
  local fin=$((SECONDS + duree))
  while vivant "$pid_lecteur" && vivant "$filtre" && [ $SECONDS -lt $fin ]; do sleep 0.2; done
  # The last cycles through the filter, then the recorder closes its file.
  sleep 1
  filtre_mort && return 1
  if vivant "$pid_lecteur"; then
    echec "$nom : la lecture ne finit pas en $duree s"
    return 1
  fi
  wait "$pid_lecteur" || {
    echec "$nom : pw-cat (lecture) a échoué :"
    sed 's/^/    /' "$dossier/lecteur.log"
    return 1
  }
  kill -INT "$pid_enregistreur"
  wait "$pid_enregistreur"
  local xruns=$(($(mxruns "$dossier/pipewire.log") - xruns_avant))
  arreter_tout

  aligner "$travail/rendu-reglage.wav" "$dossier/enregistrement.wav" "$dossier/aligne.wav"
  local code=$?
  echo "velouta-pipewire : $nom : $alignement"
  echo "velouta-pipewire : $nom : cycles manqués par le graphe pendant la lecture : $xruns"
  if [ $code -ne 0 ]; then
    [ "$xruns" -gt 0 ] && return 3
    verdict "$nom : alignement" 1 "l'enregistrement ne contient pas toute la voix"
    return 1
  fi
  local decalage=$decalage_aligne
  if [ $((decalage % cycle)) -ne $latence ]; then
    [ "$xruns" -gt 0 ] && return 3
    verdict "$nom : alignement" 1 "décalage $decalage : ni des cycles entiers ($cycle) plus la latence de Velouta ($latence)"
  else
    verdict "$nom : alignement" 0 "décalage $decalage = $((decalage / cycle)) cycle(s) de $cycle + $latence (latence de Velouta)"
  fi
  if [[ $alignement != *"avant : crête -inf dBFS"* ]]; then
    echec "$nom : l'enregistrement avant la voix n'est pas du silence numérique : ÉCHEC"
  fi

  comparaison "$travail/rendu-reglage.wav" "$dossier/aligne.wav" --tolerance $tolerance
  code=$?
  [ $code -ne 0 ] && [ "$xruns" -gt 0 ] && { echo "velouta-pipewire : $nom : écart : $rapport"; return 3; }
  verdict "$nom : enregistrement contre le renderer (tolérance $tolerance pas)" $code "$rapport"
  return 0
}

# The references: the renderer at the test's settings, and at its defaults to show that the
# settings change the sound (else the comparison could not tell whether they reached the filter).
"$rendu" "$voix" "$travail/rendu-reglage.wav" "${reglages_rendu[@]}" >/dev/null || abandon "le renderer a échoué"
"$rendu" "$voix" "$travail/rendu-defauts.wav" >/dev/null || abandon "le renderer a échoué"
verifier "le réglage change le son (rendus du renderer)" \
  "$travail/rendu-defauts.wav" "$travail/rendu-reglage.wav" --different

for facon in demon processus; do
  echecs_avant=$echecs verifications_avant=$verifications
  passage "$facon" 1
  if [ $? -eq 3 ]; then
    arreter_tout
    echo "velouta-pipewire : $(libelle "$facon") : PipeWire a manqué des cycles pendant la lecture (machine chargée) : nouveau passage"
    echecs=$echecs_avant verifications=$verifications_avant
    passage "$facon" 2
    [ $? -eq 3 ] && echec "$(libelle "$facon") : PipeWire a encore manqué des cycles : ÉCHEC"
  fi
  arreter_tout
done

bilan
