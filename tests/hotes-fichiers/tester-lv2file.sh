#!/usr/bin/env bash
# Velouta in lv2file, which renders a sound file through an LV2 in one pass: settings by control
# port symbol (-p), the file's channels connected to the plug-in's inputs in order. It does not
# compensate the plug-in's latency. What is checked, and how: commun.sh.
# Every figure goes out on a line starting with "velouta-lv2file :".
set -uo pipefail
# shellcheck source=commun.sh
. "$(dirname "$0")/commun.sh"

rendre_hote() {
  "${LV2FILE:-lv2file}" -i "$1" -o "$2" -p seuil:"$seuil" -p mode:"$mode" "$uri"
}

rendre_et_comparer lv2file
