#!/usr/bin/env bash
# Wake-ups per second of the threads an idle plug-in adds to its host: the bench LV2 host loads
# INSTANCES instances (default 1), activates them and never runs them; after a settling pause the
# context switches (voluntary and involuntary) of each of its threads are counted over SECONDES
# (default 10). Prints one line per thread name (threads of one name summed, their number
# beside), then the total; the host's own main thread, asleep throughout, is left out.
# Usage: bench/reveils.sh [INSTANCES [SECONDES]]
# The URI, the bundle and the host come from the build folder (VELOUTA_BUILD, default build/),
# built if needed; VELOUTA_REVEILS_SANS_CONSTRUIRE=1 skips the build. VELOUTA_REVEILS_URI counts
# another plug-in of the system's instead, a peer to compare with.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}
instances=${1:-1}
secondes=${2:-10}
hote="$dossier/bench/velouta-hote-lv2"
paquet="$dossier/Velouta_artefacts/${VELOUTA_TYPE:-Release}/LV2/Velouta.lv2"

if [ "${VELOUTA_REVEILS_SANS_CONSTRUIRE:-0}" != 1 ]; then
  VELOUTA_BUILD="$dossier" VELOUTA_CMAKE_OPTIONS="-DVELOUTA_BENCH=ON ${VELOUTA_CMAKE_OPTIONS:-}" \
    "$racine/scripts/construire.sh" velouta-hote-lv2 Velouta_LV2 >/dev/null
fi
uri=${VELOUTA_REVEILS_URI:-$(sed -n 's/^VELOUTA_URI_LV2:INTERNAL=//p' "$dossier/CMakeCache.txt")}
export LV2_PATH
LV2_PATH="$(dirname "$paquet")"
if [ -n "${VELOUTA_REVEILS_URI:-}" ]; then
  LV2_PATH="$LV2_PATH:/usr/lib/lv2"
fi

temp=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$temp"' EXIT
# Long enough to outlive the count; ended as soon as it is done.
"$hote" --repos "$instances" "$uri" $((secondes + 60)) >"$temp/sortie" 2>"$temp/erreurs" &
pid=$!
for _ in $(seq 600); do
  grep -q '^au repos' "$temp/sortie" && break
  kill -0 "$pid" 2>/dev/null || { cat "$temp/erreurs" >&2; echo "l'hôte s'est arrêté" >&2; exit 1; }
  sleep 0.1
done
grep -q '^au repos' "$temp/sortie" || { echo "l'hôte n'a pas fini de charger" >&2; exit 1; }
# Start-up work (the first scans, the first timer ticks) is not what idle costs.
sleep 2

# tid, name and switches so far of every thread but the main one.
releve() {
  local t
  for t in /proc/"$pid"/task/*; do
    [ "${t##*/}" = "$pid" ] && continue
    awk -v tid="${t##*/}" -v nom="$(tr ' ' '_' <"$t/comm")" \
      '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print tid, nom, n }' \
      "$t/status" 2>/dev/null || true
  done
}
releve >"$temp/avant"
sleep "$secondes"
releve >"$temp/apres"

# A thread born during the count counts from 0 (with no thread before it, the first view is
# empty: read by name, not by line number); one that ended is gone from both views' sum.
awk -v s="$secondes" -v n="$instances" '
  FILENAME == ARGV[1] { avant[$1] = $3; next }
  { d = $3 - avant[$1]; total += d; par[$2] += d; fils[$2]++ }
  END {
    printf "%d instance(s), %d s, réveils par seconde par fil :\n", n, s
    for (nom in par) printf "%10.1f  %3d × %s\n", par[nom] / s, fils[nom], nom
    printf "%10.1f  total\n", total / s
  }' "$temp/avant" "$temp/apres"
