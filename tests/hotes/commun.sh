# shellcheck shell=bash disable=SC2154,SC2034
# What every host test needs, sourced once at the top of the test (bash, `set -uo pipefail`): one
# private working folder, a private home, the bundle under test where the host alone finds it, the
# servers it plays against, bounded waits, and the verdict lines with their counters.
#
# Variables the test sets (before the functions that use them):
#   prefixe    the start of every line printed; CI collects the lines "velouta-<host> : ..."
#              (preparer_travail sets it to its NAME; a test may narrow it later)
#   rendu      velouta-render          (verifier_enregistrement, lister_prereglages)
#   comparer   velouta-comparer        (verifier, comparaison)
#   aligner    velouta-aligner         (aligner, decalage)
#   latence    the plug-in's latency in samples   (verifier_enregistrement)
# Variables the library sets: travail, affichage, pid_xvfb, pid_jackd, pid_pipewire,
#   bundle_installe, rapport, alignement, decalage_aligne, code_sortie, verifications, echecs,
#   reglages_velouta.
# Environment read: VELOUTA_GARDER=1 keeps the working folder; VELOUTA_SYSTEME=1 means the bundle
# is a copy installed system-wide, found where it lies; JACKD, XVFB, PIPEWIRE name the servers when
# they are not on the PATH.
#
# Working folder, home and bundle
#   preparer_travail NAME [PARENT...]   makes travail=PARENT/NAME.XXXXXX (the first PARENT that takes
#                              it, /tmp by default) and the one EXIT trap: hooks, then every process
#                              still running, then the folder (kept and said with VELOUTA_GARDER);
#                              INT and TERM end the test through it
#   a_la_fin COMMAND           a command (one string, evaluated) the exit runs first, last given first
#   environnement_prive        HOME, XDG_{CONFIG,CACHE,DATA,STATE}_HOME and XDG_RUNTIME_DIR (mode 700)
#                              under travail; nothing inherited points at the user's D-Bus or PipeWire
#   installer_bundle lv2|vst3 BUNDLE   a copy of BUNDLE, alone in a private LV2_PATH or VST3_PATH,
#                              the other one empty (VELOUTA_SYSTEME: the path is BUNDLE's own
#                              folder); sets bundle_installe
# Processes
#   lancer [-g] [-a] [-e INPUT] VAR LOG COMMAND...   starts COMMAND in the background, standard input
#                              from INPUT (/dev/null by default), output to LOG (-a appends), in a
#                              session of its own with -g (stopped as a group; COMMAND then cannot
#                              be a shell function); VAR gets its PID
#   arreter PID [groupe]       TERM, up to 5 s, then KILL, to PID or its whole group; reaps it
#   arreter_tout               arreter on every process lancer started that still runs, last first
#   quitter PID SECONDS [SIGNAL...]   sends the signals (none: PID is ending by itself) and waits up to
#                              SECONDS; code_sortie is then its exit status, or "toujours là après N s"
#                              (it is then stopped)
#   attendre SECONDS COMMAND...   true once COMMAND succeeds (polled every 0.1 s, output dropped);
#                              false after SECONDS
#   attendre_pendant PID SECONDS COMMAND...   the same, giving up early when PID ends: 0 met,
#                              1 time out, 2 PID ended first
# Servers (each registered for the exit; false, after saying why, when it does not come up)
#   lancer_xvfb SIZE [XVFB-OPTIONS...]   a virtual display WIDTHxHEIGHT on a number it picks itself:
#                              affichage=":N", pid_xvfb
#   lancer_jackd               a private JACK server (JACK_DEFAULT_SERVER exported) on its dummy
#                              backend, 48 kHz, 256-sample cycles, synchronous; log travail/jackd.log
#   lancer_pipewire CONFIG LOG   a PipeWire daemon `pipewire -c CONFIG` on the private runtime folder,
#                              up once its socket is there (10 s); pid_pipewire
# Verdicts
#   verdict NAME 0|1 TEXT      one check decided by the caller: "prefixe : NAME : OK|ÉCHEC : TEXT"
#   comparaison REFERENCE TEST [COMPARER-OPTIONS...]   the comparison tool's figures on one line in
#                              rapport; its status
#   verifier NAME REFERENCE TEST [COMPARER-OPTIONS...]   comparaison as a check; its status
#   echec TEXT                 a failure outside any check, said on one line
#   abandon TEXT               says TEXT as a failure, then bilan, and ends the test
#   journal TITLE FILE         the last 15 non-empty lines FILE holds, indented, under a title line
#   bilan                      "prefixe : N vérification(s), M échec(s)"; true when none failed
# Against the renderer
#   verifier_enregistrement NAME SETTING REFERENCE RECORDING   RECORDING past the latency against the
#                              renderer's REFERENCE within its 24-bit rounding, then exactly once
#                              written to 24 bits by the renderer itself (bypassed)
#   aligner REFERENCE RECORDING OUTPUT   finds REFERENCE inside a longer real-time RECORDING and writes
#                              that stretch to OUTPUT: alignement (the tool's line), decalage_aligne
#   decalage REFERENCE TEST    prints how late TEST, as long as REFERENCE, is against it (its end cut by
#                              as much); nothing when REFERENCE cannot be found in it
#   voix_stereo VOICE OUTPUT   the mono VOICE on the left and, on the right, 6 dB lower and 2.5 ms
#                              later (a swap or a mix of the channels shows), as long as VOICE
#   lister_prereglages FILE    the renderer's factory presets, "ID<TAB>NAME" a line; false if none
#   valeur_etat STATE SYMBOL   the value SYMBOL has in a state the renderer saved (--state-out)
#   en_texte_juce              standard input in the framework's text form of a block (MemoryBlock::
#                              toBase64Encoding), as settings files keep a plug-in's state
#   de_texte_juce              that text form on standard input back to the block; false if it is not one

# The plug-in's seven settings, by their control ports' symbols.
reglages_velouta=(seuil frequence plage mode ecoute sortie mix)

verifications=0
echecs=0
travail=
_fin_commandes=()
_processus=()

preparer_travail() {
  local nom=$1 parent
  shift
  prefixe=${prefixe:-$nom}
  for parent in "$@" /tmp; do
    travail=$(mktemp -d "$parent/$nom.XXXXXX" 2>/dev/null) && break
  done
  [ -d "$travail" ] || { echo "$prefixe : pas de dossier de travail"; exit 1; }
  _shell_du_test=$BASHPID
  trap _finir EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  [ -z "${VELOUTA_GARDER:-}" ] || echo "$prefixe : dossier de travail gardé : $travail"
}

a_la_fin() { _fin_commandes+=("$1"); }

# A background job that takes a signal before its command starts runs the test's traps: only the
# test's own shell cleans up.
_finir() {
  [ "$BASHPID" = "$_shell_du_test" ] || return 0
  local i
  for ((i = ${#_fin_commandes[@]} - 1; i >= 0; i--)); do eval "${_fin_commandes[i]}"; done
  arreter_tout
  [ -n "${VELOUTA_GARDER:-}" ] || rm -rf "$travail"
}

environnement_prive() {
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME \
    PIPEWIRE_CONFIG_PREFIX PIPEWIRE_DEBUG PIPEWIRE_LATENCY PIPEWIRE_PROPS PIPEWIRE_NODE \
    DBUS_SESSION_BUS_ADDRESS
  export HOME=$travail/maison
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$travail/execution
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# A copy rather than a link: a rebuild during the run cannot change what the host loads. The folder
# is not named "lv2": a host started in the working folder may read a relative "lv2" as its own.
installer_bundle() {
  local format=$1 bundle=$2
  case $format in lv2 | vst3) ;; *) abandon "format de bundle inconnu : $format" ;; esac
  # The other format's path holds nothing: the host sees no other plug-in.
  export LV2_PATH=$travail/greffons/lv2 VST3_PATH=$travail/greffons/vst3
  mkdir -p "$LV2_PATH" "$VST3_PATH"
  if [ -n "${VELOUTA_SYSTEME:-}" ]; then
    bundle_installe=$bundle
    if [ "$format" = lv2 ]; then LV2_PATH=$(dirname "$bundle"); else VST3_PATH=$(dirname "$bundle"); fi
    return 0
  fi
  bundle_installe=$travail/greffons/$format/Velouta.$format
  # Its dates too: a host that caches what it found compares them with its cache.
  cp -rL --preserve=timestamps "$bundle" "$bundle_installe" || abandon "copie de $bundle impossible"
}

lancer() {
  # Names of its own, so that no VAR of the caller's is one of them.
  local _groupe='' _ajout='' _entree=/dev/null _option OPTIND=1
  while getopts 'gae:' _option; do
    case $_option in
      g) _groupe=setsid ;;
      a) _ajout=1 ;;
      e) _entree=$OPTARG ;;
      *) return 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  local _variable=$1 _journal=$2
  shift 2
  if [ -n "$_ajout" ]; then
    _executer $_groupe "$@" <"$_entree" >>"$_journal" 2>&1 &
  else
    _executer $_groupe "$@" <"$_entree" >"$_journal" 2>&1 &
  fi
  printf -v "$_variable" %s "$!"
  _processus+=("$!${_groupe:+ groupe}")
}

# The job drops the test's traps before its command replaces it.
_executer() {
  trap - EXIT INT TERM
  if declare -F "$1" >/dev/null; then "$@"; else exec "$@"; fi
}

arreter() {
  local pid=$1 groupe=${2:-}
  [ -n "$pid" ] || return 0
  kill -TERM ${groupe:+--} ${groupe:+-}"$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL ${groupe:+--} ${groupe:+-}"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# Only the shell's own jobs are stopped: a PID it has already reaped may belong to anyone by now.
arreter_tout() {
  local i vivants
  # Read in this shell: a subshell's copy of the job table can be stale.
  jobs -pr >"$travail/.vivants"
  vivants=" $(tr '\n' ' ' <"$travail/.vivants") "
  for ((i = ${#_processus[@]} - 1; i >= 0; i--)); do
    # shellcheck disable=SC2086
    [[ $vivants == *" ${_processus[i]%% *} "* ]] && arreter ${_processus[i]}
  done
  _processus=()
}

quitter() {
  local pid=$1 delai=$2 signal
  shift 2
  for signal in "$@"; do
    kill -"$signal" "$pid" 2>/dev/null
    sleep 0.05
  done
  if attendre "$delai" _fini "$pid"; then
    wait "$pid"
    code_sortie=$?
  else
    code_sortie="toujours là après $delai s"
    arreter "$pid"
  fi
}
_fini() { ! kill -0 "$1" 2>/dev/null; }

attendre() {
  local delai=$1
  shift
  local fin=$((SECONDS + delai))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $fin ] || return 1
    sleep 0.1
  done
}

attendre_pendant() {
  local pid=$1 delai=$2
  shift 2
  local fin=$((SECONDS + delai))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      # What it did just before it ended still counts.
      "$@" >/dev/null 2>&1 && return 0
      return 2
    fi
    [ $SECONDS -lt $fin ] || return 1
    sleep 0.1
  done
}

# The server writes the display's number to a descriptor once it listens: no number is guessed, so
# no other server started at the same moment can take it.
lancer_xvfb() {
  local taille=$1 numero=$travail/xvfb-$RANDOM fd
  shift
  exec {fd}>"$numero"
  lancer pid_xvfb "$numero.log" "${XVFB:-Xvfb}" -displayfd "$fd" -screen 0 "${taille}x24" -nolisten tcp "$@"
  exec {fd}>&-
  if ! attendre_pendant "$pid_xvfb" 10 test -s "$numero"; then
    journal "le serveur d'affichage $taille n'a pas démarré" "$numero.log"
    return 1
  fi
  affichage=:$(head -n 1 "$numero")
}

# Asynchronous, a late cycle on a loaded machine leaves stale buffers in what clients record.
lancer_jackd() {
  export JACK_DEFAULT_SERVER=velouta-${travail##*.}
  lancer pid_jackd "$travail/jackd.log" "${JACKD:-jackd}" -n "$JACK_DEFAULT_SERVER" -S -d dummy -r 48000 -p 256
  jack_wait -w -t 15 >/dev/null 2>&1 && return 0
  journal "le serveur JACK ne répond pas" "$travail/jackd.log"
  return 1
}

lancer_pipewire() {
  local config=$1 sortie=$2
  rm -f "$XDG_RUNTIME_DIR"/pipewire-0*
  lancer pid_pipewire "$sortie" "${PIPEWIRE:-pipewire}" -c "$config"
  attendre_pendant "$pid_pipewire" 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" && return 0
  journal "le démon PipeWire ne démarre pas" "$sortie"
  return 1
}

verdict() {
  verifications=$((verifications + 1))
  if [ "$2" = 0 ]; then
    echo "$prefixe : $1 : OK : $3"
  else
    echo "$prefixe : $1 : ÉCHEC : $3"
    echecs=$((echecs + 1))
  fi
}

comparaison() {
  local code
  rapport=$("$comparer" "$@" 2>&1)
  code=$?
  rapport=$(echo "$rapport" | tr '\n' ' ')
  return $code
}

verifier() {
  local nom=$1 code
  shift
  comparaison "$@"
  code=$?
  verdict "$nom" $code "$rapport"
  return $code
}

echec() {
  echo "$prefixe : $1"
  echecs=$((echecs + 1))
}

abandon() {
  echec "$1"
  bilan
  exit 1
}

journal() {
  [ -s "$2" ] || return 0
  echo "$prefixe : $1 :"
  grep -av '^$' "$2" | tail -n 15 | sed 's/^/    /'
}

bilan() {
  echo "$prefixe : $verifications vérification(s), $echecs échec(s)"
  [ $echecs -eq 0 ]
}

# The renderer's writer drops the low bits of its 32-bit integers, so its file is the processed
# float rounded down to 24 bits (the float is up to one step above it); written by the same writer,
# unprocessed, the recording must give the same file to the bit.
verifier_enregistrement() {
  local nom=$1 reglage=$2 reference=$3 enregistrement=$4
  verifier "$nom contre le renderer ($reglage)" "$reference" "$enregistrement" --saut "$latence"
  "$rendu" "$enregistrement" "${enregistrement%.wav}-24.wav" --bypass >/dev/null || abandon "le renderer a échoué"
  verifier "$nom écrit en 24 bits comme le renderer, au bit près" \
    "$reference" "${enregistrement%.wav}-24.wav" --saut "$latence" --tolerance 0
}

aligner() {
  local code
  alignement=$("$aligner" "$1" "$2" "$3" 2>&1)
  code=$?
  decalage_aligne=$(echo "$alignement" | sed -n 's/^décalage \([0-9]*\) .*/\1/p')
  return $code
}

# The search is the aligner's, on a copy padded with a second of silence: a host that does not
# compensate a latency cuts as much from the end of a file it keeps at the input's length.
decalage() {
  local allonge=$travail/decalage.$BASHPID.wav
  sox -D "$2" "$allonge" pad 0 1 2>/dev/null && aligner "$1" "$allonge" "$allonge.aligne.wav" &&
    echo "$decalage_aligne"
  rm -f "$allonge" "$allonge.aligne.wav"
}

voix_stereo() {
  local n
  n=$(soxi -s "$1") || return 1
  sox -D "$1" -c 2 "$2" remix 1 1v0.5 delay 0 0.0025 trim 0 "${n}s"
}

lister_prereglages() {
  "$rendu" --help | sed -n '/^Préréglages :$/,/^$/s/^  \([^ ]*\)  *\(.*\)$/\1\t\2/p' >"$1"
  [ -s "$1" ]
}

valeur_etat() {
  grep -a -o "id=\"$2\" value=\"[^\"]*\"" "$1" | sed 's/.*value="\(.*\)"/\1/'
}

# Six bits a character, least significant first, from the framework's own alphabet.
_alphabet_juce='.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'

en_texte_juce() {
  A=$_alphabet_juce perl -e '
    local $/;
    my $octets = <STDIN>;
    my $bits = unpack ("b*", $octets);
    $bits .= "0" x ((6 - length ($bits) % 6) % 6);
    print length ($octets), ".",
      join ("", map { substr ($ENV{A}, oct ("0b" . reverse $_), 1) } $bits =~ /(.{6})/g);'
}

de_texte_juce() {
  A=$_alphabet_juce perl -e '
    local $/; my $texte = <STDIN>;
    $texte =~ /^(\d+)\.(\S*)/ or exit 1;
    my ($taille, $chiffres) = ($1, $2);
    my $bits = join ("", map { scalar reverse sprintf ("%06b", index ($ENV{A}, $_)) } split //, $chiffres);
    print pack ("b*", substr ($bits, 0, $taille * 8));'
}
