# shellcheck shell=bash disable=SC2154,SC2034
# What the tests in a JACK graph share (tester-jack.sh, tester-jalv.sh), sourced by them once
# they have set:
#   prefixe   the start of every line they print ("velouta-jack", "velouta-jalv")
#   travail   their working folder, removed on exit
#   comparer, rendu, voix, jackd, latence, canaux   as their usage says

# The checks' counters and their one-line verdicts.
# shellcheck source=../verifications.sh
. "$(dirname "${BASH_SOURCE[0]}")/../verifications.sh"

# Stops a process and, for a group leader, its group (the Standalone under xvfb-run, with Xvfb).
arreter() {
  local pid=$1 groupe=${2:-}
  [ -n "$pid" ] || return 0
  kill -TERM ${groupe:+--} ${groupe:+-}"$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL ${groupe:+--} ${groupe:+-}"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Everything the server and its clients write stays in the working folder, and the server's name
# is ours alone.
environnement_prive() {
  export HOME=$travail/home XDG_CONFIG_HOME=$travail/config XDG_CACHE_HOME=$travail/cache
  export XDG_RUNTIME_DIR=$travail/run
  export JACK_DEFAULT_SERVER=velouta-${travail##*.}
  mkdir -p "$HOME/.config" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

abandon() {
  echo "$prefixe : $1"
  echecs=$((echecs + 1))
  bilan
  exit 1
}

# The last lines a program wrote, if any.
journal() {
  [ -s "$2" ] || return 0
  echo "$prefixe : $1 :"
  grep -v '^$' "$2" | tail -n 15 | sed 's/^/    /'
}

# The input: the demo voice on the left; on the right, the voice 6 dB lower and 2.5 ms later, so
# that a swap or a mix of the channels shows. As a WAV for the renderer, as raw floats for
# velouta-jack (they hold every 16- or 24-bit sample exactly).
entree=$travail/voix-stereo.wav
preparer_voix() {
  local n
  n=$(soxi -s "$voix") || abandon "lecture de $voix impossible"
  sox -D "$voix" -c 2 "$entree" remix 1 1v0.5 delay 0 0.0025 trim 0 "${n}s" || abandon "sox a échoué"
  sox -D "$entree" -t raw -e floating-point -b 32 "$travail/voix.raw" || abandon "sox a échoué"
}

# A private server on its dummy backend, synchronous.
pid_jackd=
lancer_jackd() {
  "$jackd" -n "$JACK_DEFAULT_SERVER" -S -d dummy -r 48000 -p 256 >"$travail/jackd.log" 2>&1 </dev/null &
  pid_jackd=$!
  jack_wait -w -t 15 >/dev/null 2>&1 || { journal "le serveur JACK ne répond pas" "$travail/jackd.log"; abandon "arrêt"; }
}

# Waits until velouta-jack, writing to LOG, has both its clients active; false if it stopped first.
attendre_pret() {
  local log=$1 pid=$2
  for _ in $(seq 100); do
    grep -qs '^prêt$' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qs '^prêt$' "$log"
}

# What velouta-jack said, on our lines.
dire_client() {
  grep -v '^prêt$\|^enregistré$' "$1" | sed "s/^/$prefixe : /"
}

# The probe's round trip, from velouta-jack's LOG, must be the plug-in's latency on every channel.
verifier_latence() {
  local log=$1 mesures bonne m
  read -ra mesures <<<"$(sed -n 's/^latence mesurée : \([0-9 ]*\) échantillons$/\1/p' "$log")"
  bonne=$((${#mesures[@]} == canaux))
  for m in "${mesures[@]}"; do
    [ "$m" = "$latence" ] || bonne=0
  done
  if [ $bonne -eq 1 ]; then
    verdict latence 0 "$latence échantillons (l'anticipation de 1,5 ms), mesurés par la sonde sur chaque canal"
  else
    verdict latence 1 "mesurée « ${mesures[*]} », attendue $latence sur chaque canal"
  fi
}

# The recording, past the latency, against the renderer's output: within the renderer's 24-bit
# rounding, then exactly once written to 24 bits as the renderer writes them. The renderer's
# writer drops the low bits of its 32-bit integers, so its file is the processed float rounded
# down to 24 bits (the float is up to one step above it); written by the same writer,
# unprocessed, the recording must give the same file to the bit.
# verifier_enregistrement NAME SETTING-TEXT REFERENCE RECORDING
verifier_enregistrement() {
  local nom=$1 reglage=$2 reference=$3 enregistrement=$4
  verifier "$nom contre le renderer ($reglage)" "$reference" "$enregistrement" --saut "$latence"
  "$rendu" "$enregistrement" "${enregistrement%.wav}-24.wav" --bypass >/dev/null || abandon "le renderer a échoué"
  verifier "$nom écrit en 24 bits comme le renderer, au bit près" \
    "$reference" "${enregistrement%.wav}-24.wav" --saut "$latence" --tolerance 0
}
