#!/usr/bin/env bash
# Velouta in GStreamer (gst-launch-1.0 and the lv2 element of gst-plugins-bad): the element
# GStreamer makes of the plug-in, found by its name in the element's listing, set through its
# properties (the control ports' symbols) and given no `enabled` property, so that the plug-in
# must process by default. The element runs the plug-in in place and does not compensate its
# latency. What is checked, and how: commun.sh.
# Every figure goes out on a line starting with "velouta-gstreamer :".
set -uo pipefail
# shellcheck source=commun.sh
. "$(dirname "$0")/commun.sh"

gst_launch=${GST_LAUNCH:-gst-launch-1.0}
gst_inspect=${GST_INSPECT:-gst-inspect-1.0}

# GStreamer names the elements of the lv2 plug-in after their URIs; the listing gives the one
# named Velouta. Its registry is rebuilt in the private cache, from LV2_PATH alone.
rendre_hote() {
  local element
  element=$("$gst_inspect" lv2 | sed -n 's/^  \([^ :]*\): Velouta$/\1/p')
  [ -n "$element" ] || { echo "pas d'élément Velouta dans l'élément lv2 de GStreamer"; return 1; }
  "$gst_launch" -q filesrc location="$1" ! wavparse ! audioconvert ! \
    "audio/x-raw,format=F32LE,channels=2" ! "$element" seuil="$seuil" mode="$mode" ! wavenc ! \
    filesink location="$2"
}

rendre_et_comparer gstreamer
