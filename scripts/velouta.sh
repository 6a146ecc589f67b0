#!/usr/bin/env bash
# The main job: installs what building and running need (no test tool); builds the plug-ins, the
# Standalone, the renderer and their manual pages (all the Debian package holds); installs the
# VST3 and LV2 into ~/.vst3 and ~/.lv2, then de-esses the bundled demo voice.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${VELOUTA_BUILD:-$racine/build}

bash "$racine/scripts/installer-dependances.sh"
# The tests and benches stay out of the configuration, which would otherwise look for their tools;
# scripts/tester.sh turns them on again in the same folder and reuses what was compiled here.
VELOUTA_CMAKE_OPTIONS="${VELOUTA_CMAKE_OPTIONS:-} -DVELOUTA_TESTS=OFF -DVELOUTA_BENCH=OFF" \
  bash "$racine/scripts/construire.sh" velouta_livrables

artefacts="$dossier/Velouta_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Velouta.vst3" "$HOME/.lv2/Velouta.lv2"
cp -R "$artefacts/VST3/Velouta.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Velouta.lv2" "$HOME/.lv2/"
# The VST3's factory presets, in the folder VST3 hosts search under the home.
presets=$(sed -n 's/^VELOUTA_PRESETS_VST3:INTERNAL=//p' "$dossier/CMakeCache.txt")
fabricant="$HOME/.vst3/presets/$(basename "$(dirname "$presets")")"
mkdir -p "$fabricant"
rm -rf "${fabricant:?}/$(basename "$presets")"
cp -R "$presets" "$fabricant/"
echo "Installé : $HOME/.vst3/Velouta.vst3, ses préréglages et $HOME/.lv2/Velouta.lv2"

mkdir -p "$racine/rendus"
"$dossier/tools/velouta-render" "$racine/resources/voix-demo.wav" "$racine/rendus/voix-demo-velouta.wav"
