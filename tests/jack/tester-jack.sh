#!/usr/bin/env bash
# Velouta's Standalone in a JACK graph: a private JACK server on its dummy backend, run
# synchronously (asynchronous, a late cycle on a loaded machine leaves stale buffers in the
# recording); the Standalone on a virtual display, with a private home holding its saved settings
# file (~/.config/Velouta.settings). The settings file alone sets it up, as a user's earlier
# session would have: JACK as the audio device type, our player (velouta-lecteur) as the input
# device and our recorder (velouta-enregistreur) as the output device, its input unmuted, and the
# plug-in's state at Threshold -30 dB, Mode Wide (the block the renderer writes with --state-out).
# velouta-jack then plays a stereo voice (the demo voice on the left; on the right, the voice 6 dB
# lower and 2.5 ms later) into the Standalone and records its outputs in the same cycles. Checks:
#   - the Standalone wires itself to the devices its settings name (a connection to anything
#     else would be reported and removed: named "system", the framework connects to the server's
#     hardware ports);
#   - a probe's round trip through it takes the plug-in's latency, 72 samples, on both channels;
#   - the recording, past those 72 samples of silence, equals the renderer's output for the same
#     file and settings within the renderer's 24-bit rounding, on both channels; and exactly once
#     written to 24 bits as the renderer writes them (the renderer's own writer, bypassed);
#   - the renderer's output at those settings differs from its output at the defaults, so the
#     match shows the saved plug-in state was loaded;
#   - the Standalone then quits cleanly while still wired (in a Debug build, without a framework
#     assertion, the leak checks at exit included).
# Every figure goes out on a line starting with "velouta-jack :".
#
# Usage: tester-jack.sh STANDALONE VELOUTA-JACK VELOUTA-RENDER VELOUTA-COMPARER VOIX
# JACKD and XVFB name the servers if they are not on the PATH. VELOUTA_GARDER=1 keeps the
# working folder (settings, recordings, logs) for inspection.
set -uo pipefail

standalone=$1 client=$2 rendu=$3 comparer=$4 voix=$5
ici=$(cd "$(dirname "$0")" && pwd)
latence=72
canaux=2
reglage_rendu=(--threshold -30 --mode wide)

prefixe=velouta-jack
# shellcheck source=commun.sh
. "$ici/commun.sh"

# Everything the server, the Standalone and the display write stays in the working folder.
environnement_prive

# The voice, its rendering at the defaults and at the setting, and the setting's state block.
preparer_voix
"$rendu" "$entree" "$travail/rendu-defauts.wav" >/dev/null || abandon "le renderer a échoué"
"$rendu" "$entree" "$travail/rendu-reglage.wav" "${reglage_rendu[@]}" --state-out "$travail/etat.bin" \
  >/dev/null || abandon "le renderer a échoué"
verifier "le réglage change le son (rendus du renderer)" \
  "$travail/rendu-defauts.wav" "$travail/rendu-reglage.wav" --different

# The Standalone keeps the plug-in's state in the framework's text form of a block.
etat=$(en_texte_juce <"$travail/etat.bin") || abandon "encodage de l'état impossible"

# The framework's standalone wrapper reads these keys at start-up: the device manager's setup
# (with a device type that has separate inputs and outputs, one device for each; a JACK "device"
# is a client, whose ports the Standalone's own are then connected to), whether the input is
# muted (it is by default, against feedback), and the plug-in's state.
cat >"$HOME/.config/Velouta.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="velouta-enregistreur"
                 audioInputDeviceName="velouta-lecteur" audioDeviceRate="48000.0"
                 audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$etat"/>
</PROPERTIES>
EOF

lancer_jackd || abandon "arrêt"

# The Standalone lists JACK clients once, when it starts: the player and the recorder must be
# there before it.
lancer pid_client "$travail/client.log" "$client" "$travail/voix.raw" "$travail/enregistrement.wav" \
  --canaux $canaux --cible Velouta --lecteur velouta-lecteur --enregistreur velouta-enregistreur \
  --queue $latence --attente 60
attendre_pret "$travail/client.log" "$pid_client" || { journal "velouta-jack n'a pas démarré" "$travail/client.log"; abandon "arrêt"; }

# On a display of its own, in a session of its own: nothing it signals to its process group reaches
# the test runner.
lancer_xvfb 1280x1024 || abandon "arrêt"
DISPLAY=$affichage lancer -g pid_standalone "$travail/standalone.log" "$standalone"

# The client gives up by itself when something is missing; once it has its recording it waits
# for the Standalone to leave before it closes (the framework's JACK device counts only connected
# ports: a Standalone left with no connected output re-prepares the plug-in for a layout it
# refuses, which a Debug build asserts). A Standalone that stops on its own ends the wait at once.
# It is asked to quit as the framework lets a terminal do it: SIGINT ends its message loop, and the
# application shuts down in order (its window, the plug-in, the audio device).
code_standalone=''
quitter_standalone() {
  quitter "$pid_standalone" 15 INT
  code_standalone=$code_sortie pid_standalone=''
}
standalone_arrete() {
  pid_standalone=''
  journal "le Standalone s'est arrêté pendant l'essai" "$travail/standalone.log"
}
suivre_client "$pid_client" "$travail/client.log" "$pid_standalone" quitter_standalone standalone_arrete
dire_client "$travail/client.log"
[ "$code_client" -eq 0 ] || {
  journal "le Standalone" "$travail/standalone.log"
  journal "le serveur JACK" "$travail/jackd.log"
  abandon "velouta-jack a échoué (code $code_client)"
}
[ -z "$pid_standalone" ] || quitter_standalone
verdict "le Standalone quitte proprement" "$([ "$code_standalone" = 0 ]; echo $?)" "code $code_standalone"
[ "$code_standalone" = 0 ] || journal "le Standalone" "$travail/standalone.log"
# In a Debug build, what the framework's assertions wrote goes into the test's output.
grep -a 'JUCE Assertion failure\|assertion du framework permise' "$travail/standalone.log" |
  sed 's/^/velouta-jack : Standalone : /'

verifier_latence "$travail/client.log"
verifier_enregistrement Standalone "seuil -30 dB, Wide" "$travail/rendu-reglage.wav" "$travail/enregistrement.wav"

bilan
