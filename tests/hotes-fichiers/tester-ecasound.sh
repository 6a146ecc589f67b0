#!/usr/bin/env bash
# Velouta in ecasound (-elv2), which runs one instance on the chain's two channels. ecasound takes
# an LV2's settings by position: one value for each control port, inputs and outputs alike, in the
# ports' order, and it sets every port left out to 0, not to its default (the `enabled` port
# included, which would bypass the plug-in). So the list is made from the bundle's own
# description (lv2info): every control port's default, Threshold and Mode replaced. ecasound does
# not compensate the plug-in's latency. What is checked, and how: commun.sh.
# Every figure goes out on a line starting with "velouta-ecasound :".
set -uo pipefail
# shellcheck source=commun.sh
. "$(dirname "$0")/commun.sh"

# The control ports in order as "symbol default", an output port's default 0 (ecasound only
# writes the value into the port, which the plug-in overwrites).
ports_de_controle() {
  "${LV2INFO:-lv2info}" "$uri" | awk '
    function sortir() { if (controle) print symbole, (defaut == "" ? 0 : defaut) }
    /^\tPort [0-9]+:$/ { sortir(); controle = 0; symbole = ""; defaut = "" }
    /#ControlPort$/ { controle = 1 }
    $1 == "Symbol:" { symbole = $2 }
    $1 == "Default:" { defaut = $2 }
    END { sortir() }'
}

rendre_hote() {
  local parametres='' reglees=0 symbole valeur
  while read -r symbole valeur; do
    case $symbole in
      seuil) valeur=$seuil reglees=$((reglees + 1)) ;;
      mode) valeur=$mode reglees=$((reglees + 1)) ;;
    esac
    parametres+=,$valeur
  done < <(ports_de_controle)
  echo "ecasound -elv2 : $parametres"
  [ "$reglees" = 2 ] || { echo "seuil et mode introuvables parmi les ports de contrôle"; return 1; }
  # ecasound's own WAV reader takes no WAVE_FORMAT_EXTENSIBLE file, which sox writes for floats.
  "${ECASOUND:-ecasound}" -q -f:f32,2,"$(soxi -r "$1")" -i "sndfile,$1" -o "$2" -elv2:"$uri$parametres" </dev/null
}

rendre_et_comparer ecasound
