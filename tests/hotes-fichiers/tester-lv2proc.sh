#!/usr/bin/env bash
# Velouta in lv2proc, which renders a sound file through an LV2 in one pass and gives the plug-in
# no host feature at all, settings by control port symbol (-c). Its manual offers latency
# compensation by default, but a delay plug-in that reports its delay as its latency (x42's
# nodelay) comes out of it late by the whole delay, with or without --with-latency: none is
# expected here either. What is checked, and how: commun.sh.
# Every figure goes out on a line starting with "velouta-lv2proc :".
set -uo pipefail
# shellcheck source=commun.sh
. "$(dirname "$0")/commun.sh"

rendre_hote() {
  "${LV2PROC:-lv2proc}" -i "$1" -o "$2" -c seuil:"$seuil" -c mode:"$mode" "$uri"
}

# lv2proc 0.5.1 runs only plug-ins whose every port is audio or control: it stops at Velouta's
# message ports, the window's way to the processor, although they are optional to connect. Before
# that it checks the features a plug-in requires, where it used to stop: any other refusal, a
# required feature's among them, fails, and a lv2proc that runs the plug-in is compared as the
# other hosts are.
refus_connu() {
  grep -q "port 'in' has a port type this program does not understand" "$1" &&
    ! grep -q "requires features" "$1"
}

rendre_et_comparer lv2proc
