#!/usr/bin/env bash
# Velouta in a third-party command-line host: ffmpeg's lv2 filter, which speaks control ports
# only and gives the plug-in neither the options feature nor a block length. For the defaults
# and for Threshold −30 / Mode Wide set through the control ports' symbols, the mono voice is
# played to both inputs, and each output must equal the renderer's output of the same voice:
# sample for sample within the renderer's 24-bit rounding, once shifted by the plug-in's latency
# (ffmpeg does not compensate it: the first 72 samples out must be digital silence, and the input
# is padded by as much so that nothing is cut at the end). One run hands the plug-in 20000
# samples at a time, more than it prepares for when the host gives no length.
# Every figure goes out on a line starting with "velouta-ffmpeg :".
#
# Usage: tester-ffmpeg.sh BUNDLE VELOUTA-RENDER VELOUTA-COMPARER VOIX
# VELOUTA_SYSTEME=1: BUNDLE is a copy installed system-wide, which ffmpeg must find by lilv's own
# search path (the system folders, and a home folder of its own that holds no plug-in).
set -uo pipefail

bundle=$1 rendu=$2 comparer=$3 voix=$4
ffmpeg=${FFMPEG:-ffmpeg}
# The URI's colon, escaped once for the filter graph and once for the filter's option.
uri=${VELOUTA_URI_LV2:?the LV2 URI, from the build}
uri=${uri//:/\\\\:}
latence=72

ici=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-ffmpeg
environnement_prive
# ffmpeg's lilv finds the plug-in through LV2_PATH alone: only the bundle under test; an installed
# copy by lilv's own search path, the private home holding no plug-in.
installer_bundle lv2 "$bundle"
[ -z "${VELOUTA_SYSTEME:-}" ] || unset LV2_PATH

# cas NOM "CONTROLES" "OPTIONS DU RENDERER" [FILTRE AVANT]
cas() {
  local nom=$1 controles=$2 options=$3 avant=${4:-}
  local reference=$travail/$nom-rendu.wav sortie=$travail/$nom-ffmpeg.wav
  # shellcheck disable=SC2086
  "$rendu" "$voix" "$reference" $options >/dev/null || { verdict "$nom" 1 "le renderer a échoué"; return 1; }
  local filtre="pan=stereo|c0=c0|c1=c0,apad=pad_len=$latence,${avant}lv2=p=$uri${controles:+:c=$controles}"
  if ! "$ffmpeg" -nostdin -hide_banner -loglevel error -y -i "$voix" -af "$filtre" -c:a pcm_f32le \
    "$sortie" 2>"$travail/$nom.err"; then
    verdict "$nom" 1 "ffmpeg a échoué : $(tr '\n' ' ' <"$travail/$nom.err")"
    return 1
  fi
  verifier "$nom" "$reference" "$sortie" --saut "$latence"
}

cas defauts "" ""
cas reglage "seuil=-30|mode=1" "--threshold -30 --mode wide"
cas longs-blocs "seuil=-30|mode=1" "--threshold -30 --mode wide" "asetnsamples=n=20000:p=0,"

echo "velouta-ffmpeg : $("$ffmpeg" -hide_banner -version | head -1)"
bilan
