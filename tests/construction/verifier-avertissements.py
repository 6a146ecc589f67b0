#!/usr/bin/env python3
"""Every file of ours that the build compiles takes the project's warnings as errors, and none of
the framework's does: a source added to any target, by any list, is held to them.

verifier-avertissements.py NINJA BUILD_DIR SOURCE_DIR
"""
import json
import os
import shlex
import subprocess
import sys

ninja, construction, sources = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
commandes = json.loads(subprocess.run([ninja, "-C", construction, "-t", "compdb"],
                                      check=True, capture_output=True, text=True).stdout)

def a_nous(chemin):
    return chemin.startswith(sources + os.sep) and not chemin.startswith(construction + os.sep)

nos_fichiers, sans_avertissements, framework_averti = 0, [], []
for c in commandes:
    fichier = os.path.realpath(os.path.join(c["directory"], c["file"]))
    if not fichier.endswith((".cpp", ".c")):
        continue
    options = shlex.split(c["command"])
    averti = "-Werror" in options and "-Wall" in options and "-Wconversion" in options
    if a_nous(fichier):
        nos_fichiers += 1
        if not averti:
            sans_avertissements.append(os.path.relpath(fichier, sources))
    elif "/juce_" in fichier and averti:
        framework_averti.append(fichier)

for f in sorted(set(sans_avertissements)):
    print("sans les avertissements du projet :", f)
for f in sorted(set(framework_averti)):
    print("le framework compilé avec nos avertissements :", f)
print(f"velouta-avertissements : {nos_fichiers} compilations de nos fichiers vérifiées")
sys.exit(1 if sans_avertissements or framework_averti or nos_fichiers == 0 else 0)
