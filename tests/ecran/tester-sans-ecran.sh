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
ici=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../hotes/commun.sh
. "$ici/../hotes/commun.sh"
preparer_travail velouta-sans-ecran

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
  local trace=$travail/$nom.trace sortie=$travail/$nom.out pid
  mkfifo "$travail/$nom.fifo"
  # In a session of its own: nothing it signals to its process group reaches the test runner.
  lancer -g -e "$travail/$nom.fifo" pid "$sortie" \
    env ${sans:+-u "$sans"} strace -f -k -qq -e trace=connect -o "$trace" "$hote" "$@"
  exec 4>"$travail/$nom.fifo"
  attendre_pendant "$pid" 60 grep -q 'chargé' "$sortie"
  $entre_deux
  echo continuer >&4 2>/dev/null
  exec 4>&-
  wait "$pid"
  local code=$? n
  n=$(connexions_x "$trace")
  local bon=1
  [ $code -eq 0 ] && grep -q 'réussi' "$sortie" && [ "$n" -eq 0 ] && bon=0
  verdict "$nom" $bon "code $code, $n connexion(s) X de Velouta"
  if [ $bon -ne 0 ]; then
    journal "$nom : l'hôte" "$sortie"
    grep -A12 'X11-unix' "$trace" | head -n 40 | sed 's/^/    /'
  fi
}

rien() { :; }
tuer_xvfb() { kill -9 "$pid_xvfb"; wait "$pid_xvfb" 2>/dev/null; }

essai "$1 sans DISPLAY" rien DISPLAY "$@"

lancer_xvfb 640x480 || abandon "Xvfb n'a pas démarré"
export DISPLAY=$affichage
essai "$1 avec un Xvfb tué en cours de route" tuer_xvfb "" "$@"

bilan
