#!/usr/bin/env bash
# Steinberg's VST3 validator (the format's own conformance tester) on the built VST3: its normal
# suite and its extensive one (-e), with nothing excused: any failed test, or a run that ends
# without its result line, fails the run. It is not packaged in Debian: it is built from the
# pruned SDK beside the project (about 15 s), through ccache like our own builds, into the build
# folder, and again only when that copy is missing or older than its source.
# Usage: scripts/tester-vst3-validator.sh [bundle.vst3]   (the build's Release bundle by default)
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
source_val=$racine/../shared/tools/vst3-validator
outils=$dossier/vst3-validator
bash "$racine/scripts/installer-dependances.sh" tests
if [ $# -gt 0 ]; then
  bundle=$1
else
  bash "$racine/scripts/construire.sh" Velouta_VST3
  bundle=$dossier/Velouta_artefacts/Release/VST3/Velouta.vst3
fi
[ -d "$bundle" ] || { echo "tester-vst3-validator : pas de bundle $bundle" >&2; exit 1; }
mkdir -p "$outils"

validateur=$outils/validator
if [ ! -x "$validateur" ] || [ -n "$(find "$source_val" -newer "$validateur" -print -quit)" ]; then
  debut=$(date +%s)
  # build.sh compiles in a fresh temporary folder each time: paths relative to it keep ccache's
  # keys the same from one run to the next.
  tmp=$(cd "${TMPDIR:-/tmp}" && pwd -P)
  CCACHE_BASEDIR=$tmp CXX_LAUNCHER=ccache JOBS=4 \
    bash "$source_val/build.sh" "$outils" >"$outils/validator-build.log" 2>&1 \
    || { tail -n 60 "$outils/validator-build.log"; rm -f "$validateur"; exit 1; }
  echo "velouta-vst3-validator : construit en $(( $(date +%s) - debut )) s"
fi

# The validator exits with 0 when every test passed and 255 otherwise (a module it cannot load
# included); its log ends with "Result: N tests passed, M tests failed". Both must agree: a crash
# or a cut-short run leaves no result line.
echec=0
for suite in normal etendu; do
  options=(); [ "$suite" = etendu ] && options=(-e)
  journal=$outils/validator-$suite.log
  debut=$(date +%s)
  code=0
  "$validateur" "${options[@]}" "$bundle" >"$journal" 2>&1 || code=$?
  resultat=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed$' "$journal" | tail -n 1 || true)
  reussis=$(sed -E -n 's/^Result: ([0-9]+) tests passed, .*/\1/p' <<<"$resultat")
  rates=$(sed -E -n 's/^Result: [0-9]+ tests passed, ([0-9]+) tests failed$/\1/p' <<<"$resultat")
  if [ "$code" -eq 0 ] && [ -n "$resultat" ] && [ "$rates" -eq 0 ] && [ "$reussis" -gt 0 ]; then
    etat=réussi
  else
    etat=ÉCHEC; echec=1
    grep -n -B3 -A3 'ERROR\|Failed\|!!!' "$journal" | head -n 80 || true
    [ -n "$resultat" ] || tail -n 20 "$journal"
  fi
  [ -z "$resultat" ] || echo "$resultat"
  echo "velouta-vst3-validator : $suite : ${reussis:-?} passed, ${rates:-?} failed," \
    "code $code : $etat ($(( $(date +%s) - debut )) s)"
done
exit $echec
