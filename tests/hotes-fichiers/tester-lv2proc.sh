#!/usr/bin/env bash
# Velouta in lv2proc, which renders a sound file through an LV2 in one pass and gives the plug-in
# no host feature at all: settings by control port symbol (-c), the file's channels to the
# plug-in's inputs in order. Its own help speaks of latency compensation, but with or without
# --with-latency it leaves the plug-in's reported latency in its output. What is checked, and how:
# commun.sh.
# Every figure goes out on a line starting with "velouta-lv2proc :".
set -uo pipefail
. "$(dirname "$0")/commun.sh"

rendre_hote() {
  "${LV2PROC:-lv2proc}" -i "$1" -o "$2" -c seuil:"$seuil" -c mode:"$mode" "$uri"
}

rendre_et_comparer lv2proc
