#!/usr/bin/env bash
# The Debian package as a user installs it. Builds it from the Release build, shows its files and
# lintian's verdict (an error fails), installs it on this machine, and checks that:
#   - ffmpeg's lilv finds the LV2 by its own search path (the system folders) and renders what the
#     installed renderer renders; Ardour finds the VST3 in /usr/lib/vst3 and exports what the
#     renderer renders (one mono case), and offers the installed VST3 presets as factory presets,
#     two of which it loads with the values the renderer's --preset gives;
#   - the installed renderer says its version and renders the installed demo voice exactly as the
#     build's renderer does; its manual page and the desktop entry are valid;
# then purges the package (also when a check failed) and checks that none of its files is left.
# The host tests reach the bundles they test by private paths, but the installed copy is in the
# folders every host searches: this runs in a stage of its own, not beside them.
# Every figure goes out on a line starting with "velouta-paquet :".
set -uo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

dire() { echo "velouta-paquet : $*"; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$dossier/CMakeCache.txt"; }

bash "$racine/scripts/installer-dependances.sh" tests || exit 1
bash "$racine/scripts/construire.sh" velouta_livrables velouta-comparer velouta-prereglages || exit 1
version=$(cache CMAKE_PROJECT_VERSION)
export VELOUTA_URI_LV2=$(cache VELOUTA_URI_LV2)
if dpkg-query -W -f='${Status}' velouta 2>/dev/null | grep -q 'ok installed'; then
  dire "velouta est déjà installé sur cette machine : le test ne le remplace pas"
  exit 1
fi

rm -f "$dossier"/velouta_*.deb
(cd "$dossier" && cpack -G DEB >"$dossier/cpack.log" 2>&1) || { cat "$dossier/cpack.log"; exit 1; }
paquet=$dossier/velouta_${version}_$(dpkg --print-architecture).deb
[ -f "$paquet" ] || { dire "cpack n'a pas fait $paquet"; exit 1; }
dire "$(basename "$paquet") : $(stat -c %s "$paquet") octets"
dpkg-deb --field "$paquet" Depends | sed 's/^/velouta-paquet : dépend de : /'
dpkg-deb --contents "$paquet" | awk '{print "velouta-paquet : contient : " $1 " " $6}'

echecs=0
verifier() { # NOM COMMANDE...
  local nom=$1
  shift
  if "$@"; then dire "$nom : OK"; else dire "$nom : ÉCHEC"; echecs=$((echecs + 1)); fi
}

sortie_lintian=$(lintian --info --display-info "$paquet" 2>&1)
echo "$sortie_lintian" | sed 's/^/velouta-paquet : lintian : /'
erreurs=$(echo "$sortie_lintian" | grep -c '^E:')
avertissements=$(echo "$sortie_lintian" | grep -c '^W:')
dire "lintian : $erreurs erreur(s), $avertissements avertissement(s)"
[ "$erreurs" -eq 0 ] || echecs=$((echecs + 1))

travail=$(mktemp -d /tmp/velouta-paquet.XXXXXX)
installes=$travail/fichiers
purger() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velouta >/dev/null 2>&1
}
trap 'purger; rm -rf "$travail"' EXIT

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$paquet" >"$travail/apt.log" 2>&1 ||
  { cat "$travail/apt.log"; dire "l'installation a échoué"; exit 1; }
dpkg -L velouta >"$installes"
dire "installé : $(wc -l <"$installes") chemins"

verifier "version" test "$(velouta-render --version)" = "velouta-render $version"
demo=/usr/share/velouta/voix-demo.wav
velouta-render --quiet "$demo" "$travail/installe.wav" &&
  "$dossier/tools/velouta-render" --quiet "$racine/resources/voix-demo.wav" "$travail/build.wav"
verifier "renderer installé, voix de démonstration identique à celle du build" \
  cmp "$travail/installe.wav" "$travail/build.wav"
verifier "page de manuel" sh -c \
  "MANWIDTH=100 man --warnings -l /usr/share/man/man1/velouta-render.1.gz 2>&1 >/dev/null | (! grep .)"
verifier "entrée de bureau" desktop-file-validate /usr/share/applications/velouta.desktop
verifier "Standalone installé" test -x /usr/bin/velouta

VELOUTA_SYSTEME=1 bash "$racine/tests/ffmpeg/tester-ffmpeg.sh" /usr/lib/lv2/Velouta.lv2 \
  /usr/bin/velouta-render "$dossier/tools/velouta-comparer" "$demo" | sed 's/^/velouta-paquet : /'
verifier "LV2 trouvé dans les dossiers du système par ffmpeg" test "${PIPESTATUS[0]}" -eq 0
VELOUTA_SYSTEME=1 bash "$racine/tests/ardour/tester-ardour.sh" vst3 mono /usr/lib/vst3/Velouta.vst3 \
  /usr/bin/velouta-render "$dossier/tools/velouta-comparer" "$demo" | sed 's/^/velouta-paquet : /'
verifier "VST3 trouvé dans /usr/lib/vst3 par Ardour" test "${PIPESTATUS[0]}" -eq 0
presets=$(cache VELOUTA_PRESETS_VST3)
presets=/usr/share/vst3/presets/$(basename "$(dirname "$presets")")/$(basename "$presets")
VELOUTA_SYSTEME=1 bash "$racine/tests/ardour/tester-prereglages.sh" /usr/lib/vst3/Velouta.vst3 \
  "$presets" "$dossier/tools/velouta-prereglages" /usr/bin/velouta-render "$demo" |
  sed 's/^/velouta-paquet : /' | tee "$travail/prereglages.log"
verifier "préréglages VST3 installés chargés par Ardour" test "${PIPESTATUS[0]}" -eq 0
verifier "préréglages VST3 installés offerts comme préréglages d'usine" sh -c \
  "grep -q '(usine' '$travail/prereglages.log' && ! grep -q '(utilisateur' '$travail/prereglages.log'"

purger
restes=()
while IFS= read -r chemin; do
  # Folders the package shares with others (/usr/lib/lv2, /usr/bin…) stay; its own go.
  if [ -e "$chemin" ] && { [ ! -d "$chemin" ] || [[ $chemin == */Velouta.* || $chemin == */velouta || $chemin == */velouta/* ]]; }; then
    restes+=("$chemin")
  fi
done <"$installes"
dire "après la purge : ${#restes[@]} chemin(s) restant(s) ${restes[*]}"
[ ${#restes[@]} -eq 0 ] || echecs=$((echecs + 1))

dire "$echecs échec(s)"
[ "$echecs" -eq 0 ]
