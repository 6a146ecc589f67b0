#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velouta need, skipping those already there.
# Safe to run again; needs root (or sudo) only when something is missing.
set -euo pipefail

paquets=(
  cmake g++ pkg-config ninja-build ccache
  juce-modules-source
  libgtest-dev libbenchmark-dev
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libxrender-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libflac-dev libvorbis-dev libogg-dev
  fonts-dejavu-core
  lilv-utils valgrind sox bc ardour
  liblilv-dev lv2-dev lsp-plugins-lv2 x42-plugins lv2-examples
  fonts-league-spartan imagemagick
  clang-14 libclang-rt-14-dev lld xvfb clang-format
  libjack-jackd2-dev jackd2 audacity pipewire pipewire-bin ffmpeg jalv x11-utils
  gdb strace libcurl4-openssl-dev libfontconfig1-dev ladspa-sdk
)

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
