#!/usr/bin/env bash
# The plug-in needs no display until its window opens. A host with no window (velouta-sans-ecran)
# loads it, processes, saves and unloads it twice, under strace with stacks:
#   - with DISPLAY unset (where the framework would try ":0.0");
#   - with DISPLAY on a private Xvfb that is killed half-way, as a display server goes away under
#     a headless host: the host must live on to the end.
# Either way no connection to an X server may come from our module.
# Usage: tester-sans-ecran.sh VELOUTA-SANS-ECRAN vst3 BUNDLE | tester-sans-ecran.sh VELOUTA-SANS-ECRAN lv2
set -uo pipefail
# A host that died early leaves the fifo without a reader: writing to it must fail, not end us.
trap '' PIPE
hote=$1; shift
travail=$(mktemp -d /tmp/velouta-sans-ecran.XXXXXX)
xvfb=
trap '[ -n "$xvfb" ] && kill -9 $xvfb 2>/dev/null; rm -rf "$travail"' EXIT
echecs=0

# The connections to an X server's socket whose stack holds a frame of our module.
connexions_x() {
  awk '/^[0-9]+ +connect\(/ { x = ($0 ~ /X11-unix/) ; next }
       /^ > / { if (x && $0 ~ /Velouta\.so/) { n++; x = 0 } ; next }
       { x = 0 }
       END { print n + 0 }' "$1"
}

# One run: the host waits half-way for a line, which comes once `entre_deux` has run; the
# environment is the current one less any variable named by `sans`.
essai() {
  local nom=$1 entre_deux=$2 sans=$3; shift 3
  local trace=$travail/$nom.trace sortie=$travail/$nom.out
  mkfifo "$travail/$nom.fifo"
  # In a session of its own: nothing it signals to its process group reaches the test runner.
  setsid env ${sans:+-u "$sans"} strace -f -k -qq -e trace=connect -o "$trace" "$hote" "$@" <"$travail/$nom.fifo" >"$sortie" 2>&1 &
  local pid=$!
  exec 4>"$travail/$nom.fifo"
  for _ in $(seq 600); do
    grep -q 'chargé' "$sortie" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  $entre_deux
  echo continuer >&4 2>/dev/null
  exec 4>&-
  wait $pid
  local code=$? n
  n=$(connexions_x "$trace")
  if [ $code -eq 0 ] && grep -q 'réussi' "$sortie" && [ "$n" -eq 0 ]; then
    echo "velouta-sans-ecran : $nom : réussi (code $code, $n connexion X de Velouta)"
  else
    echo "velouta-sans-ecran : $nom : ÉCHEC (code $code, $n connexion(s) X de Velouta)"
    sed 's/^/    /' "$sortie" | tail -n 15
    grep -A12 'X11-unix' "$trace" | head -n 40 | sed 's/^/    /'
    return 1
  fi
}

rien() { :; }
tuer_xvfb() { kill -9 "$xvfb"; wait "$xvfb" 2>/dev/null; xvfb=; }

essai "$1 sans DISPLAY" rien DISPLAY "$@" || echecs=$((echecs + 1))

exec 5>"$travail/numero"
Xvfb -displayfd 5 -nolisten tcp -screen 0 640x480x24 >/dev/null 2>&1 &
xvfb=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$travail/numero" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$travail/numero")
essai "$1 avec un Xvfb tué en cours de route" tuer_xvfb "" "$@" || echecs=$((echecs + 1))

[ $echecs -eq 0 ]
