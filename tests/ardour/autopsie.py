# Runs one Ardour stage under gdb (gdb -batch -nx -x autopsie.py --args ardour7-lua ...) and says
# how it ended, so that the DAW tests can tell Ardour's own deaths, which they run again, from a
# crash of ours, which must fail them at once. On a fatal signal, or when the stage outlives its
# time, every thread's stack is read: the top frames of the thread that took the signal are
# printed, and the death is ours when that thread runs through our module. (Every thread is not a
# fair test: the framework's message thread lives inside our module for as long as the plug-in is
# loaded, whatever crashes.)
#
# It also watches every opening of an X display: a headless host has none to give, and a plug-in
# that opens one (with no DISPLAY, Xlib tries ":0") dies with the host when that server goes away.
# Our module must open none before its window does, and Ardour's Lua session tool opens no window.
#
# Environment: VELOUTA_AUTOPSIE_DELAI, the stage's time in seconds (120 by default).
# Exit status: the stage's own when it ends by itself; 201 for a death of ours, 202 for Ardour's
# own, 203 for a stage stopped at its time limit, 204 for an X display opened by our module.

import os
import re
import signal
import threading

import gdb

NOTRE_MODULE = re.compile(r"/Velouta\.(vst3|lv2)/(.*/)?(lib)?Velouta\.so$")
FATALS = ("SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "SIGSYS")
CADRES_MONTRES = 12


def dire(texte):
    print("velouta-autopsie : " + texte, flush=True)


def arreter_apres(secondes):
    # The stage is stopped from outside, so that gdb reports it like any signal and its stacks
    # can be read; the child is found through /proc, the gdb API being for gdb's thread only.
    def arreter():
        for tache in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{tache}/children") as f:
                    for pid in f.read().split():
                        os.kill(int(pid), signal.SIGSTOP)
            except OSError:
                pass

    minuteur = threading.Timer(secondes, arreter)
    minuteur.daemon = True
    minuteur.start()
    return minuteur


def module(pc):
    return gdb.solib_name(pc) or gdb.current_progspace().filename or "?"


def cadres(fil):
    fil.switch()
    return pile_courante()


def pile_courante():
    liste = []
    try:
        cadre = gdb.newest_frame()
        while cadre is not None:
            liste.append((cadre.pc(), cadre.name() or "??"))
            cadre = cadre.older()
    except gdb.error:
        pass  # a stack too damaged to walk further
    return [(pc, nom, module(pc)) for pc, nom in liste]


def est_notre(pile):
    return any(NOTRE_MODULE.search(mod) for _, _, mod in pile)


def autopsier(nom_signal):
    fautif = gdb.selected_thread()
    piles = {fil.num: cadres(fil) for fil in gdb.selected_inferior().threads()}
    pile = piles.get(fautif.num, [])
    dire(f"{nom_signal} dans le fil {fautif.num} ({fautif.name or 'sans nom'}), haut de sa pile :")
    for i, (pc, nom, mod) in enumerate(pile[:CADRES_MONTRES]):
        dire(f"  #{i} {nom} ({os.path.basename(mod)}) 0x{pc:x}")
    autres = [n for n, p in piles.items() if n != fautif.num and est_notre(p)]
    if autres:
        dire(f"fils où tourne aussi notre module : {', '.join(map(str, autres))}")
    return est_notre(pile)


class OuvertureX(gdb.Breakpoint):
    """Notes the stacks of the X display openings that run through our module."""

    def __init__(self):
        super().__init__("XOpenDisplay")
        self.silent = True
        self.notres = []

    def stop(self):
        pile = pile_courante()
        if est_notre(pile):
            self.notres.append((gdb.selected_thread().num, pile[:CADRES_MONTRES]))
        return False


def juger_ouvertures_x(ouverture, statut):
    for num, pile in ouverture.notres:
        dire(f"écran X ouvert par notre module, fil {num} :")
        for i, (pc, nom, mod) in enumerate(pile):
            dire(f"  #{i} {nom} ({os.path.basename(mod)}) 0x{pc:x}")
    if ouverture.notres and statut not in (201,):
        dire("ÉCRAN X OUVERT PAR VELOUTA sans fenêtre")
        return 204
    return statut


def main():
    for commande in ("set pagination off", "set confirm off", "set print thread-events off",
                     "set print inferior-events off", "set debuginfod enabled off",
                     "handle all nostop noprint pass", "handle SIGSTOP stop print nopass"):
        gdb.execute(commande, to_string=True)
    for nom in FATALS:
        gdb.execute(f"handle {nom} stop print nopass", to_string=True)

    gdb.execute("set breakpoint pending on", to_string=True)
    ouverture = OuvertureX()
    arreter_apres(float(os.environ.get("VELOUTA_AUTOPSIE_DELAI", "120")))
    gdb.execute("run")

    if not gdb.selected_inferior().threads():
        code = gdb.parse_and_eval("$_exitcode")
        statut = int(code) if code.type.code != gdb.TYPE_CODE_VOID else 202
        gdb.execute(f"quit {juger_ouvertures_x(ouverture, statut)}")
        return

    nom_signal = str(gdb.parse_and_eval("$_siginfo.si_signo"))
    try:
        nom_signal = signal.Signals(int(gdb.parse_and_eval("$_siginfo.si_signo"))).name
    except (ValueError, gdb.error):
        pass
    notre = autopsier(nom_signal)
    if nom_signal == "SIGSTOP":
        dire("étape arrêtée à sa limite de temps")
        statut = 203
    elif notre:
        dire("PLANTAGE DE VELOUTA : notre module est dans la pile du fil fautif")
        statut = 201
    else:
        dire("mort d'Ardour : notre module n'est pas dans la pile du fil fautif")
        statut = 202
    statut = juger_ouvertures_x(ouverture, statut)
    gdb.execute("kill", to_string=True)
    gdb.execute(f"quit {statut}")


main()
