#!/usr/bin/env bash
# What the built LV2 costs inside a real LV2 host, next to LSP's stereo compressor set up to work
# on the sibilant band, in four figures, each printed with the goal it is held to:
# - voice: instructions per stereo frame on the demo voice;
# - silence: the same on exact zeros;
# - worst block: with eight setting changes in 10 s of the voice, the costliest block's count over
#   the median block's;
# - idle: wake-ups per second of the threads the plug-in adds to a host that never runs it.
# The first three are counted by callgrind with collection inside velouta-hote-lv2's calls of the
# plug-in's run() alone, so they are exact and the same on a busy machine; the worst block's runs
# dump after every 512-frame block. Each is net of a plug-in that only copies: its cost per frame
# comes off the per-frame figures, its cost per block off every block. The idle figure is the one
# wall-clock measure: bench/reveils.sh's count of context switches on a plain process.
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
rm -rf "$traces"
mkdir -p "$traces"

# The voice and silence runs play the demo voice's length once; the changes', 10 s.
trames_voix=$(soxi -s "$racine/resources/voix-demo.wav")
duree_voix=$(awk -v t="$trames_voix" 'BEGIN { printf "%.6f", t / 48000 }')
secondes=10

# Starts one callgrind run of the host in the background: NOM, the frames it plays, then the
# host's arguments. With --blocs among them, its blocks' counts, in order, end up in NOM.blocs once
# attendre has seen it through.
pids=()
noms=()
declare -A trames
lancer() {
  local nom=$1
  trames[$nom]=$2
  shift 2
  # No address randomisation: the same run gives the same counts.
  setarch "$(uname -m)" -R valgrind --tool=callgrind --fair-sched=yes --collect-atstart=no \
    --combine-dumps=yes --callgrind-out-file="$traces/$nom.out" "$hote" "$@" \
    >"$traces/$nom.log" 2>&1 &
  pids+=($!)
  noms+=("$nom")
}
# callgrind writes its file even when the host gives up: a failed run must not yield a figure.
attendre() {
  local i nom
  for i in "${!pids[@]}"; do
    nom=${noms[$i]}
    if ! wait "${pids[$i]}"; then
      echo "$nom : échec de la mesure (voir $traces/$nom.log)" >&2
      exit 1
    fi
    # One part per block, then the program's exit, which collected nothing.
    awk '/^desc: Trigger: Client Request: bloc / { dans = 1 } dans && /^totals:/ { print $2; dans = 0 }' \
      "$traces/$nom.out" >"$traces/$nom.blocs"
    if [ ! -s "$traces/$nom.blocs" ]; then
      rm "$traces/$nom.blocs"
    elif [ "$(wc -l <"$traces/$nom.blocs")" -ne $(((trames[$nom] + 511) / 512)) ]; then
      echo "$nom : un compte par bloc joué attendu (voir $traces/$nom.out)" >&2
      exit 1
    fi
  done
  pids=()
  noms=()
}
# Instructions per stereo frame of a run, less the neutral plug-in's: the sum of its parts.
par_trame() {
  awk -v t="${trames[$1]}" -v base="${2:-0}" '/^totals:/ { s += $2 }
    END { printf "%.1f\n", s / t - base }' "$traces/$1.out"
}
mediane() { sort -n "$traces/$1.blocs" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The costliest block over the median, both less the neutral plug-in's cost per block; then the
# costliest block's number and time.
pire() {
  local m
  m=$(mediane "$1")
  awk -v m="$m" -v base="$2" '$1 > max { max = $1; n = NR - 1 }
    END { printf "%.2f %d %.2f\n", (max - base) / (m - base), n, n * 512 / 48000 }' \
    "$traces/$1.blocs"
}
rapport() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

if present http://gareus.org/oss/lv2/stereoroute; then
  neutre=(x42-stereoroute http://gareus.org/oss/lv2/stereoroute)
elif present http://lv2plug.in/plugins/eg-amp; then
  neutre=(eg-amp http://lv2plug.in/plugins/eg-amp)
else
  echo "Aucun greffon neutre (x42 stereoroute ou eg-amp) : rien à soustraire" >&2
  exit 1
fi

# The URI the build gave the bundle.
uri=$(sed -n 's/^VELOUTA_URI_LV2:INTERNAL=//p' "$dossier/CMakeCache.txt")
# Eight changes, the costly settings (Threshold and Range) in turn, 1.2 s apart.
changements_velouta=(@1.0:seuil=-30 @2.2:plage=12 @3.4:seuil=-15 @4.6:plage=6
  @5.8:seuil=-25 @7.0:plage=10 @8.2:seuil=-20 @9.4:plage=8)

lsp=http://lsp-plug.in/plugins/lv2/compressor_stereo
# Side chain: mid signal, 24 dB/oct high-pass at 4.5 kHz, RMS over 10 ms, 1.5 ms look-ahead;
# 1 ms attack, 50 ms release, 4:1, so it reacts to sibilants as a de-esser would. Its attack
# threshold at -36 dB (al=0.0161): at the default -12 dB the filtered voice never reaches it,
# the output is the input bit for bit, and the figure would be that of a compressor at rest.
reglages_lsp=(shpm=2 shpf=4500 scm=1 scr=10 sla=1.5 scs=0 at=1 rt=50 cr=4 al=0.0161)
# Its threshold and ratio moved at the same instants and by as much as Velouta's threshold (dB
# from -36, as a linear level) and range (ratio 3 to 6).
changements_lsp=(@1.0:al=0.00501 @2.2:cr=6 @3.4:al=0.0282 @4.6:cr=3
  @5.8:al=0.00891 @7.0:cr=5 @8.2:al=0.0158 @9.4:cr=4)

t=$((secondes * 48000))
lancer neutre "$trames_voix" "${neutre[1]}" "$duree_voix"
lancer velouta "$trames_voix" "$uri" "$duree_voix"
lancer velouta-silence "$trames_voix" --silence "$uri" "$duree_voix"
lancer velouta-changements "$t" --blocs "$uri" "$secondes" "${changements_velouta[@]}"
avec_lsp=0
if present "$lsp"; then
  avec_lsp=1
  lancer lsp "$trames_voix" "$lsp" "$duree_voix" "${reglages_lsp[@]}"
  lancer lsp-silence "$trames_voix" --silence "$lsp" "$duree_voix" "${reglages_lsp[@]}"
  lancer lsp-changements "$t" --blocs "$lsp" "$secondes" "${reglages_lsp[@]}" "${changements_lsp[@]}"
fi
attendre

# The idle figures, once the callgrind runs no longer load the machine.
reveils() {
  VELOUTA_BUILD="$dossier" VELOUTA_REVEILS_SANS_CONSTRUIRE=1 VELOUTA_REVEILS_URI="$1" \
    "$racine/bench/reveils.sh" 1 "$secondes" >"$traces/reveils-$2.txt"
}
reveils "$uri" velouta &
pid_reveils=$!
if [ "$avec_lsp" = 1 ]; then
  reveils "$lsp" lsp
fi
wait "$pid_reveils"
total_reveils() { awk '$2 == "total" { print $1 }' "$traces/reveils-$1.txt"; }

base=$(par_trame neutre)
base_bloc=$(awk -v b="$base" 'BEGIN { print b * 512 }')
echo "${neutre[0]} (neutre) : $base instructions par trame stéréo"
voix=$(par_trame velouta "$base")
silence=$(par_trame velouta-silence "$base")
read -r pire_v bloc_v instant_v < <(pire velouta-changements "$base_bloc")
repos=$(total_reveils velouta)
echo "Velouta : $voix instructions par trame stéréo"
echo "Velouta, silence numérique : $silence instructions par trame stéréo"
echo "Velouta, huit changements : pire bloc / bloc médian $pire_v (bloc $bloc_v, à $instant_v s)"
echo "Velouta, au repos : $repos réveils par seconde ($traces/reveils-velouta.txt, par fil)"
voix_l=- silence_l=- pire_l=- repos_l=- rvoix=- rsilence=-
if [ "$avec_lsp" = 1 ]; then
  voix_l=$(par_trame lsp "$base")
  silence_l=$(par_trame lsp-silence "$base")
  read -r pire_l bloc_l instant_l < <(pire lsp-changements "$base_bloc")
  repos_l=$(total_reveils lsp)
  rvoix=$(rapport "$voix" "$voix_l")
  rsilence=$(rapport "$silence" "$silence_l")
  echo "LSP compressor_stereo : $voix_l instructions par trame stéréo"
  echo "LSP compressor_stereo, silence numérique : $silence_l instructions par trame stéréo"
  echo "LSP compressor_stereo, huit changements : pire bloc / bloc médian $pire_l (bloc $bloc_l, à $instant_l s)"
  echo "LSP compressor_stereo, au repos : $repos_l réveils par seconde"
  echo "Velouta / LSP : $rvoix"
  echo "Velouta / LSP, silence numérique : $rsilence"
else
  echo "LSP compressor_stereo absent : ignoré"
fi

# FIGURE GOAL: "atteint" when FIGURE is at most GOAL, "-" without a figure.
verdict() {
  if [ "$1" = - ]; then
    echo -
  else
    awk -v x="$1" -v max="$2" 'BEGIN { print (x <= max ? "atteint" : "non atteint") }'
  fi
}
# One line of the table: the label padded by characters, not bytes, then four columns.
ligne() {
  local marge=$((34 - $(LC_ALL=C.UTF-8 wc -m <<<"$1") + 1))
  printf '%s%*s %9s %9s %9s   %s\n' "$1" "$marge" '' "$2" "$3" "$4" "$5"
}
echo
ligne mesure Velouta LSP rapport objectif
ligne "voix (instructions par trame)" "$voix" "$voix_l" "$rvoix" \
  "≤ 0.90 × LSP : $(verdict "$rvoix" 0.90)"
ligne "silence (instructions par trame)" "$silence" "$silence_l" "$rsilence" \
  "≤ 0.50 × LSP : $(verdict "$rsilence" 0.50)"
ligne "pire bloc / bloc médian" "$pire_v" "$pire_l" - "≤ 1.5 : $(verdict "$pire_v" 1.5)"
ligne "réveils par seconde au repos" "$repos" "$repos_l" - "≤ 10 : $(verdict "$repos" 10)"
echo "Traces callgrind : $traces"
