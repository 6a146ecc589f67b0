#!/usr/bin/env bash
# Installs the Debian packages Velouta needs, skipping those already there. With no argument, what
# building and running the shipped programs need (the plug-ins, the Standalone, the renderer and
# their package): the main job's list. With `tests`, the test tools as well: the hosts, checkers
# and compilers the test suite, the benches and CI's other checks run.
# Safe to run again; needs root (or sudo) only when something is missing.
# Usage: scripts/installer-dependances.sh [tests]
set -euo pipefail

# The compilers and build tools; the framework and the libraries the plug-in links (JACK's headers
# too: the Standalone opens the library at run time); the font the framework draws text with; the
# renderer's manual page, written at build time; what the Debian package's dependencies are
# computed with (dpkg-shlibdeps reads the binaries with file).
construction=(
  cmake g++ pkg-config ninja-build ccache
  juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libxrender-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libflac-dev libvorbis-dev libogg-dev libjack-jackd2-dev
  fonts-dejavu-core
  help2man dpkg-dev file
)

# Only the tests, benches and checks use these.
tests=(
  libgtest-dev libbenchmark-dev python3
  lilv-utils valgrind sox bc ardour
  liblilv-dev lv2-dev sordi lsp-plugins-lv2 x42-plugins lv2-examples
  fonts-league-spartan imagemagick
  clang-14 libclang-rt-14-dev lld xvfb clang-format
  jackd2 audacity pipewire pipewire-bin ffmpeg jalv x11-utils
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  ecasound lv2proc lv2file
  gdb strace libcurl4-openssl-dev libfontconfig1-dev ladspa-sdk
  lintian desktop-file-utils
)

case "${1:-}" in
  "") paquets=("${construction[@]}") ;;
  tests) paquets=("${construction[@]}" "${tests[@]}") ;;
  *) echo "Usage : $0 [tests]" >&2; exit 2 ;;
esac

manquants=()
for p in "${paquets[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

if [ ${#manquants[@]} -eq 0 ]; then
  echo "Dépendances : tout est déjà installé."
  exit 0
fi

echo "Dépendances : installation de ${manquants[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
