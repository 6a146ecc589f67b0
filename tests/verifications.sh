# shellcheck shell=bash disable=SC2154
# The checks a host test counts, and the line it prints for each, sourced once the test has set:
#   prefixe   the start of every line it prints ("velouta-jack", "velouta-ardour : lv2 mono")
#   comparer  the comparison tool
# Counts the checks in `verifications` and the failures in `echecs`.

echecs=0
verifications=0

# One check: a comparison by the comparison tool, its figures on one line.
verifier() {
  local nom=$1; shift
  verifications=$((verifications + 1))
  local sortie
  sortie=$("$comparer" "$@" 2>&1)
  local code=$?
  local etat=OK
  [ $code -eq 0 ] || { etat=ÉCHEC; echecs=$((echecs + 1)); }
  echo "$prefixe : $nom : $etat : $(echo "$sortie" | tr '\n' ' ')"
}

# One check decided by the caller: verdict NAME 0|1 TEXT.
verdict() {
  verifications=$((verifications + 1))
  if [ "$2" = 0 ]; then
    echo "$prefixe : $1 : OK : $3"
  else
    echo "$prefixe : $1 : ÉCHEC : $3"
    echecs=$((echecs + 1))
  fi
}

bilan() {
  echo "$prefixe : $verifications vérification(s), $echecs échec(s)"
  [ $echecs -eq 0 ]
}
