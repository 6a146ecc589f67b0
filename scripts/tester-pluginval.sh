#!/usr/bin/env bash
# pluginval (the plug-in validator most hosts' users trust) on the built VST3 at its strictest
# level, three seeds, under a virtual display, with nothing excused: any failure fails the run.
# It is not packaged in Debian: it is built from the source beside the project (its build script
# takes about 6 to 10 minutes cold), through ccache like our own builds.
# Usage: scripts/tester-pluginval.sh [bundle.vst3]   (the Release build's bundle by default)
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
bundle=${1:-$racine/build/Velouta_artefacts/Release/VST3/Velouta.vst3}
[ -d "$bundle" ] || { echo "tester-pluginval : pas de bundle $bundle" >&2; exit 1; }
source_pv=$racine/../shared/tools/pluginval
outils=${VELOUTA_OUTILS:-$racine/build/outils}
mkdir -p "$outils"
bash "$racine/scripts/installer-dependances.sh" tests

if [ ! -x "$outils/pluginval" ]; then
  debut=$(date +%s)
  # The build works in a fresh temporary folder each time: paths relative to it keep ccache's
  # keys the same from one run to the next.
  tmp=$(cd "${TMPDIR:-/tmp}" && pwd -P)
  CCACHE_BASEDIR=$tmp CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache \
    bash "$source_pv/build.sh" "$outils" >"$outils/pluginval-build.log" 2>&1 \
    || { tail -n 60 "$outils/pluginval-build.log"; exit 1; }
  echo "pluginval construit en $(( $(date +%s) - debut )) s"
fi

# Its own settings and logs go to a private home, so a user's earlier runs change nothing.
maison=$(mktemp -d); trap 'rm -rf "$maison"' EXIT
echec=0
for graine in 1 2 3; do
  debut=$(date +%s)
  journal=$outils/pluginval-graine$graine.log
  if HOME=$maison xvfb-run -a "$outils/pluginval" --strictness-level 10 --random-seed "$graine" \
      --timeout-ms 600000 --validate "$bundle" >"$journal" 2>&1; then
    resultat=réussi
  else
    resultat=ÉCHEC; echec=1
    grep -n -i -B2 -A8 'fail\|error\|!!!' "$journal" | head -n 80 || true
  fi
  echo "pluginval : strictesse 10, graine $graine : $resultat ($(( $(date +%s) - debut )) s," \
    "$(grep -c '^Starting test' "$journal" || true) tests)"
done
exit $echec
