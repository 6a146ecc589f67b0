# shellcheck shell=bash disable=SC2154,SC2034
# What the tests in a JACK graph share (tester-jack.sh, tester-jalv.sh) on top of the host
# library, sourced by them once they have set:
#   prefixe   the start of every line they print ("velouta-jack", "velouta-jalv")
#   rendu, comparer, voix, latence, canaux   as their usage says

# shellcheck source=../hotes/commun.sh
. "$(dirname "${BASH_SOURCE[0]}")/../hotes/commun.sh"
preparer_travail "$prefixe"

# The input, as a WAV for the renderer, as raw floats for velouta-jack (they hold every 16- or
# 24-bit sample exactly).
entree=$travail/voix-stereo.wav
preparer_voix() {
  voix_stereo "$voix" "$entree" || abandon "sox a échoué sur $voix"
  sox -D "$entree" -t raw -e floating-point -b 32 "$travail/voix.raw" || abandon "sox a échoué"
}

# Waits until velouta-jack, writing to LOG, has both its clients active; false if it stopped first.
attendre_pret() {
  attendre_pendant "$2" 10 grep -qs '^prêt$' "$1"
}

# Waits for velouta-jack (PID, writing LOG) to end while the host (HOST-PID) runs. Once it has
# its recording the client waits for the host to leave before it closes: QUIT (a command) makes the
# host leave. A host that stops first is said by DIED (a command), and the client is stopped.
# code_client is then the client's status, 1 when the host died under it.
# suivre_client PID LOG HOST-PID QUIT DIED
suivre_client() {
  local client=$1 log=$2 hote=$3 quitter_hote=$4 hote_mort=$5
  while kill -0 "$client" 2>/dev/null; do
    if [ -n "$hote" ] && grep -q '^enregistré$' "$log"; then
      $quitter_hote
      hote=''
      continue
    fi
    if [ -n "$hote" ] && ! kill -0 "$hote" 2>/dev/null; then
      wait "$hote"
      $hote_mort
      arreter "$client"
      code_client=1
      return
    fi
    sleep 0.2
  done
  wait "$client"
  code_client=$?
}

# What velouta-jack said, on our lines.
dire_client() {
  grep -v '^prêt$\|^enregistré$' "$1" | sed "s/^/$prefixe : /"
}

# The probe's round trip, from velouta-jack's LOG, must be the plug-in's latency on every channel.
verifier_latence() {
  local log=$1 mesures bonne m
  read -ra mesures <<<"$(sed -n 's/^latence mesurée : \([0-9 ]*\) échantillons$/\1/p' "$log")"
  bonne=$((${#mesures[@]} == canaux))
  for m in "${mesures[@]}"; do
    [ "$m" = "$latence" ] || bonne=0
  done
  if [ $bonne -eq 1 ]; then
    verdict latence 0 "$latence échantillons (l'anticipation de 1,5 ms), mesurés par la sonde sur chaque canal"
  else
    verdict latence 1 "mesurée « ${mesures[*]} », attendue $latence sur chaque canal"
  fi
}
