# shellcheck shell=bash disable=SC2154,SC2034
# What the tests of the command-line hosts that render a whole file through the LV2 share
# (tester-gstreamer.sh, tester-ecasound.sh, tester-lv2proc.sh, tester-lv2file.sh), on the host
# tests' library. Each test sources this file with its usage's arguments, defines
#   rendre_hote ENTREE SORTIE   the host's command: ENTREE through Velouta into SORTIE, with the
#                               control ports seuil and mode set to $seuil and $mode; its status
# and calls rendre_et_comparer HOST-NAME. A host that cannot run the plug-in for a limit of its
# own, which the plug-in cannot meet without losing what other hosts need, may also define
#   refus_connu LOG             whether the host's log shows that refusal and nothing else
# and its refusal is then a verdict of its own, the comparison left for a version that runs it.
#
# Usage of each test: tester-HOST.sh BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VELOUTA-ALIGNER VOIX
#
# The host gets the mono voice on both channels, as 32-bit floats (every 24-bit sample exactly,
# and a float file out of the hosts that write what they read), followed by 0.1 s of silence so
# that a host's lag cuts nothing of the voice. Where the voice lands in its output is searched,
# not assumed (velouta-aligner, on the left channel); then both channels must equal the renderer's
# output of the same voice at the same settings within its 24-bit rounding, the lag before it
# must be digital silence, and the lag must be the plug-in's reported latency: none of these hosts
# compensates it, so their output is Velouta's 1.5 ms look-ahead late.

bundle=$1 rendu=$2 comparer=$3 aligner=$4 voix=$5
uri=${VELOUTA_URI_LV2:?the LV2 URI, from the build}
# The settings, as the control ports take them (Mode 1 is Wide) and as the renderer does.
seuil=-30 mode=1
options_rendu=(--threshold "$seuil" --mode wide)
reglage="seuil $seuil dB, Wide"

ici=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"

# The plug-in's latency at the voice's rate: 1.5 ms, rounded to the nearest sample.
latence_velouta() {
  local frequence
  frequence=$(soxi -r "$voix") || abandon "lecture de $voix impossible"
  echo $(((frequence * 15 + 5000) / 10000))
}

rendre_et_comparer() {
  local hote=$1 n
  preparer_travail "velouta-$hote"
  environnement_prive
  installer_bundle lv2 "$bundle"
  latence=$(latence_velouta)
  n=$(soxi -s "$voix") || abandon "lecture de $voix impossible"

  local entree=$travail/entree.wav reference=$travail/rendu.wav sortie=$travail/sortie-$hote.wav
  sox -V1 -D "$voix" -e floating-point -b 32 "$entree" remix 1 1 pad 0 0.1 || abandon "sox a échoué"
  "$rendu" "$voix" "$reference" "${options_rendu[@]}" >/dev/null || abandon "le renderer a échoué"
  if ! rendre_hote "$entree" "$sortie" >"$travail/$hote.log" 2>&1 || [ ! -s "$sortie" ]; then
    journal "$hote a échoué" "$travail/$hote.log"
    if declare -F refus_connu >/dev/null && refus_connu "$travail/$hote.log"; then
      verdict "refus connu" 0 "$hote s'arrête à une limite à lui, pas à ce que Velouta exigerait"
      bilan
      return
    fi
    abandon "pas de rendu de $hote"
  fi

  sox -V1 -D "$sortie" -e floating-point -b 32 "$travail/gauche.wav" remix 1 || abandon "sox a échoué"
  aligner "$reference" "$travail/gauche.wav" "$travail/gauche-alignee.wav" ||
    abandon "la voix est introuvable dans la sortie de $hote : $alignement"
  verdict "retard" "$([ "$decalage_aligne" = "$latence" ] && echo 0 || echo 1)" \
    "$decalage_aligne échantillons, la latence de Velouta ($latence) non compensée attendue"

  # The lag, then exactly the voice's length.
  sox -V1 -D "$sortie" "$travail/sortie-recalee.wav" trim 0 "$((n + decalage_aligne))s" ||
    abandon "sox a échoué"
  verifier "retard de $decalage_aligne échantillons, contre le renderer ($reglage)" "$reference" \
    "$travail/sortie-recalee.wav" --saut "$decalage_aligne"
  bilan
}
