#!/usr/bin/env bash
# Instructions per stereo frame that the built LV2 costs inside a real LV2 host, next to LSP's
# stereo compressor set up to work on the sibilant band, both net of a plug-in that only copies.
# callgrind counts whole runs of 5 s and 20 s of the demo voice: their difference leaves out
# loading, instantiation and reading the voice; the no-op's slope, the host's per-block work.
# Builds the host and the LV2 if needed (the benches on, should the main job alone have configured
# the folder); the peers come from `scripts/installer-dependances.sh tests`.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
hote="$dossier/bench/velouta-hote-lv2"
paquet="$dossier/Velouta_artefacts/${VELOUTA_TYPE:-Release}/LV2/Velouta.lv2"

VELOUTA_BUILD="$dossier" VELOUTA_CMAKE_OPTIONS="-DVELOUTA_BENCH=ON ${VELOUTA_CMAKE_OPTIONS:-}" \
  "$racine/scripts/construire.sh" velouta-hote-lv2 Velouta_LV2 >/dev/null
LV2_PATH="$(dirname "$paquet"):/usr/lib/lv2"
export LV2_PATH
disponibles=$(lv2ls)
present() { grep -Fxq "$1" <<<"$disponibles"; }

# The runs' files stay next to the host, for callgrind_annotate.
traces="$dossier/bench/callgrind-lv2"
mkdir -p "$traces"

frames=$((15 * 48000))
# Prints the instructions per frame between the 5 s and the 20 s run. No address randomisation
# and valgrind's fair scheduling keep the framework's threads from moving the counts run to run.
pente() {
  local nom=$1 uri=$2
  shift 2
  local durees=(5 20) pids=() s i
  for s in "${durees[@]}"; do
    setarch "$(uname -m)" -R valgrind --tool=callgrind --fair-sched=yes \
      --callgrind-out-file="$traces/$nom.$s.out" "$hote" "$uri" "$s" "$@" \
      >"$traces/$nom.$s.log" 2>&1 &
    pids+=($!)
  done
  # callgrind writes its file even when the host gives up: a failed run must not yield a figure.
  for i in 0 1; do
    if ! wait "${pids[$i]}"; then
      echo "$nom : échec de la mesure sur ${durees[$i]} s (voir $traces/$nom.${durees[$i]}.log)" >&2
      return 1
    fi
  done
  local i5 i20
  i5=$(awk '/^summary:/ { print $2 }' "$traces/$nom.5.out")
  i20=$(awk '/^summary:/ { print $2 }' "$traces/$nom.20.out")
  echo "scale=1; ($i20 - $i5) / $frames" | bc
}

if present http://gareus.org/oss/lv2/stereoroute; then
  neutre=(x42-stereoroute http://gareus.org/oss/lv2/stereoroute)
elif present http://lv2plug.in/plugins/eg-amp; then
  neutre=(eg-amp http://lv2plug.in/plugins/eg-amp)
else
  echo "Aucun greffon neutre (x42 stereoroute ou eg-amp) : rien à soustraire" >&2
  exit 1
fi
base=$(pente "${neutre[@]}")
echo "${neutre[0]} (neutre, hôte compris) : $base instructions par trame stéréo"

# The URI the build gave the bundle.
uri=$(sed -n 's/^VELOUTA_URI_LV2:INTERNAL=//p' "$dossier/CMakeCache.txt")
brut=$(pente velouta "$uri")
velouta=$(echo "scale=1; $brut - $base" | bc)
echo "Velouta : $velouta instructions par trame stéréo"

lsp=http://lsp-plug.in/plugins/lv2/compressor_stereo
if present "$lsp"; then
  # Side chain: mid signal, 24 dB/oct high-pass at 4.5 kHz, RMS over 10 ms, 1.5 ms look-ahead;
  # 1 ms attack, 50 ms release, 4:1, so it reacts to sibilants as a de-esser would. Its attack
  # threshold at -36 dB (al=0.0161): at the default -12 dB the filtered voice never reaches it,
  # the output is the input bit for bit, and the figure would be that of a compressor at rest.
  brut=$(pente lsp-compressor-stereo "$lsp" \
    shpm=2 shpf=4500 scm=1 scr=10 sla=1.5 scs=0 at=1 rt=50 cr=4 al=0.0161)
  net=$(echo "scale=1; $brut - $base" | bc)
  echo "LSP compressor_stereo : $net instructions par trame stéréo"
  echo "Velouta / LSP : $(echo "scale=2; $velouta / $net" | bc)"
else
  echo "LSP compressor_stereo absent : ignoré"
fi
echo "Traces callgrind : $traces"
