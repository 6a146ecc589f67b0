# Reads a memcheck XML report (valgrind --xml=yes) and judges it for the DAW tests: an error whose
# stack holds a frame of our module (the bundle's Velouta.so) is ours and fails; the host's own
# are counted. Prints one line per error of ours with its top frames, then the counts.
# Exit status: 0 when no error is ours, 1 otherwise, 2 when the report cannot be read.
import re
import sys
import xml.etree.ElementTree as ET

NOTRE_MODULE = re.compile(r"/Velouta\.(vst3|lv2)/(.*/)?(lib)?Velouta\.so$")


def cadres(erreur):
    pile = erreur.find("stack")
    return [] if pile is None else pile.findall("frame")


def texte(cadre, champ):
    element = cadre.find(champ)
    return element.text if element is not None and element.text else "?"


def main(chemin):
    try:
        racine = ET.parse(chemin).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"rapport illisible : {e}")
        return 2
    erreurs = racine.findall("error")
    notres = [e for e in erreurs if any(NOTRE_MODULE.search(texte(c, "obj")) for c in cadres(e))]
    for e in notres:
        print(f"ERREUR DE VELOUTA : {texte(e, 'kind')} : {texte(e, 'what')}")
        for i, c in enumerate(cadres(e)[:10]):
            print(f"  #{i} {texte(c, 'fn')} ({texte(c, 'obj').rsplit('/', 1)[-1]})")
    print(f"{len(erreurs)} erreur(s) en tout, {len(notres)} avec notre module dans la pile")
    return 1 if notres else 0


sys.exit(main(sys.argv[1]))
