#!/usr/bin/env bash
# Checks the built LV2 bundle's description against the LV2 schemas installed on the machine
# (lv2_validate, from lv2-dev, which runs sordi's sord_validate on every file of the bundle) and
# shows what lv2info reads of the features the plug-in requires: none, or hosts such as Mixxx
# and lv2proc refuse it.
# Every error fails.
# Usage: valider-bundle.sh BUNDLE URI
set -euo pipefail
bundle=$1
uri=$2

sortie=$("${LV2_VALIDATE:-lv2_validate}" "$bundle"/*.ttl 2>&1) || true
printf '%s\n' "$sortie" | grep -v '^Skipping file'
bilan=$(printf '%s\n' "$sortie" | grep -E '^Found [0-9]+ errors? among' || true)
if [ -z "$bilan" ]; then
  echo "valider-bundle : lv2_validate n'a pas rendu de bilan" >&2
  exit 1
fi

erreurs=$(printf '%s\n' "$sortie" | grep -c '^error: ' || true)
echo "valider-bundle : $erreurs erreur(s)"

if ! infos=$(LV2_PATH=$(dirname "$bundle") "${LV2INFO:-lv2info}" "$uri" 2>&1); then
  printf '%s\n' "$infos" >&2
  echo "valider-bundle : lv2info ne lit pas $uri" >&2
  exit 1
fi
printf '%s\n' "$infos" | sed -n '/Optional Features:/,/Extension Data:/p' | sed '$d'
if printf '%s\n' "$infos" | grep -q 'Required Features:'; then
  printf '%s\n' "$infos" | sed -n '/Required Features:/,/^\t[A-Z]/p' | sed '$d'
  echo "valider-bundle : le plug-in exige des fonctions de l'hôte" >&2
  exit 1
fi
echo "lv2info : Required Features: aucune"

if [ "$erreurs" -ne 0 ]; then
  echo "valider-bundle : $erreurs erreur(s) dans la description" >&2
  exit 1
fi
