#!/usr/bin/env bash
# Opens the built Standalone's real window in a virtual X display and saves a screenshot of it,
# the editor's timer running. With no sound card there is no input, so the display waits for a
# voice. It runs in a home folder of its own, so no saved Standalone settings get in. A demo
# tool, not part of CI. VELOUTA_ECRAN sets the screen's size (1100x760), VELOUTA_ECHELLE the
# desktop's scale (1), as a GNOME desktop sets it: VELOUTA_ECRAN=1920x1200 VELOUTA_ECHELLE=2
# shows the window fitted to a 2x laptop screen (docs/autonome-2x.png, halved).
#
#     scripts/fenetre-xvfb.sh [capture.png] [secondes]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
sortie=$(realpath -m "${1:-$racine/rendus/fenetre-xvfb.png}")
secondes=${2:-6}
ecran=${VELOUTA_ECRAN:-1100x760}
appli="$dossier/Velouta_artefacts/Release/Standalone/Velouta"

if [ ! -x "$appli" ]; then
  bash "$racine/scripts/construire.sh" Velouta_Standalone
fi
for outil in Xvfb xprop import; do
  command -v "$outil" >/dev/null || { echo "fenetre-xvfb : $outil manque (scripts/installer-dependances.sh tests)"; exit 1; }
done

maison=$(mktemp -d)
pids=()
nettoyer() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$maison"
}
trap nettoyer EXIT

# A free display number.
numero=90
while [ -e "/tmp/.X11-unix/X$numero" ] || [ -e "/tmp/.X$numero-lock" ]; do numero=$((numero + 1)); done
affichage=":$numero"
Xvfb "$affichage" -screen 0 "${ecran}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$numero" ] && break; sleep 0.1; done
# The framework reads the screens' scale only from a display that announces its work area.
DISPLAY="$affichage" xprop -root -f _NET_WORKAREA 32cccc -set _NET_WORKAREA "0, 0, ${ecran/x/, }"
mkdir -p "$maison/.config/glib-2.0/settings"
printf '[org/gnome/desktop/interface]\nscaling-factor=uint32 %s\n' "${VELOUTA_ECHELLE:-1}" \
  >"$maison/.config/glib-2.0/settings/keyfile"

HOME="$maison" DISPLAY="$affichage" GSETTINGS_BACKEND=keyfile "$appli" >"$maison/journal.txt" 2>&1 &
pids+=($!)
sleep "$secondes"

mkdir -p "$(dirname "$sortie")"
/usr/bin/import -display "$affichage" -window root "$sortie"
echo "Capture : $sortie"
