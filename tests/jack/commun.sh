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
