# Four framework files fail real hosts or keep an idle one awake, and the format wrappers (the
# shared code, for the timer) compile against private copies of them, written at configure time
# from the system's copies with checked substitutions: the configure stops if the framework's text
# is not exactly what a mend expects, rather than build an unmended wrapper. The copies live in a
# private module tree that comes first in the wrappers' include path; its other files are links to
# the system's, so that the wrappers' relative includes find the private copies too. The system's
# JUCE is never touched.
#
# 1. juce_VST3Common.h: the VST3 wrapper copies each input bus's channel mapping, and the
#    std::vector inside it, in every block (ClientBufferMapperData::setUpInputChannels): one
#    allocation and one release on the host's audio thread per block, with any VST3 host.
# 2. juce_VST3_Wrapper.cpp: the VST3 wrapper keeps its bypass flag in a trailer after the
#    plug-in's state and trusts it: a trailer claiming more bytes than the state holds makes it
#    read far outside it, and what it reads there goes to the framework's value-tree reader, which
#    recurses once per level and allocates child lists as announced. Any host that opens a crafted
#    session died. The trailer is now measured against the state, and adopted only in the exact
#    form the wrapper writes (the flag on or off); the plug-in's own state is checked by the
#    plug-in.
#    Its controller also asks the host to reread the parameters (restartComponent) from inside
#    setComponentState. Ardour 7.3 holds a plain mutex across the state it loads from a preset and
#    takes that same mutex in restartComponent when called off its audio thread: loading any
#    preset hung Ardour for good. In Ardour (its programs live under a path that names it: the
#    window's and the headless session tool's alike) the request now reaches the host through the
#    message loop once setComponentState has returned, even when the host calls it on the
#    plug-in's message thread (its window open, Ardour's own window thread runs that loop). Other
#    hosts keep the framework's order: a deferred call would reach them from the plug-in's own
#    message thread when no window is open, which VST3 hosts do not expect.
# 3. juce_LinuxMessageThread.h: the thread that both wrappers start as the plug-in's message
#    thread opens the X display as it starts, whether a window ever opens or not; with no DISPLAY
#    it tries ":0.0", and Xlib ends the whole host process when that server goes away (a headless
#    DAW, a render farm, a server that restarts). The display opens with the first window instead,
#    as the framework's windows open it when they need it.
#    Its loop also polled the message queue and slept 1 ms whenever it was empty: a thousand
#    wake-ups a second in every idle host. It now waits in poll() on the framework's registered
#    descriptors (the queue's among them, written whenever a message is posted) and on an eventfd
#    of its own that stopping the thread signals. The VST3 wrapper takes the framework's header of
#    those descriptors from it, as that header can be included only once.
# 4. juce_Timer.cpp: the framework's timer thread woke every 100 ms even with no timer to run, ten
#    wake-ups a second in every idle process that ever started a timer. It now waits until the
#    first timer is due, and with none for as long as it takes one to be started (starting one
#    notifies the thread). This one is compiled into the plug-in's shared code, for every target.
set (VELOUTA_MODULES_PRIVES "${CMAKE_BINARY_DIR}/modules-prives")

# Replaces `avant` by `apres` in the variable `nom`, where it must appear exactly once.
function (velouta_remplacer_une_fois nom avant apres origine raison)
    string (REPLACE "${avant}" "" sans "${${nom}}")
    string (LENGTH "${${nom}}" longueur)
    string (LENGTH "${sans}" longueurSans)
    string (LENGTH "${avant}" longueurAvant)
    math (EXPR occurrences "(${longueur} - ${longueurSans}) / ${longueurAvant}")
    if (NOT occurrences EQUAL 1)
        message (FATAL_ERROR "${origine}: the text mended for ${raison} appears ${occurrences} "
            "times, where formats/ModulesPrives.cmake expects it once: check the framework's "
            "wrapper again, and update or retire the mend.")
    endif ()
    string (REPLACE "${avant}" "${apres}" resultat "${${nom}}")
    set (${nom} "${resultat}" PARENT_SCOPE)
endfunction ()

# Writes the private copy of one framework file with `avant` replaced by `apres`, exactly once;
# further pairs of texts after `raison` are replaced the same way. (The texts are C++ and hold
# semicolons: they are read one argument at a time, never as a list.)
function (velouta_copie_mendee chemin avant apres raison)
    set (origine "${VELOUTA_MODULES_JUCE}/${chemin}")
    file (READ "${origine}" mende)
    velouta_remplacer_une_fois (mende "${avant}" "${apres}" "${origine}" "${raison}")
    set (k 4)
    while (k LESS ARGC)
        math (EXPR suivant "${k} + 1")
        velouta_remplacer_une_fois (mende "${ARGV${k}}" "${ARGV${suivant}}" "${origine}" "${raison}")
        math (EXPR k "${k} + 2")
    endwhile ()
    set (sortie "${VELOUTA_MODULES_PRIVES}/${chemin}")
    # Written only when it changes, so that a new configure rebuilds nothing.
    set (ancien "")
    if (EXISTS "${sortie}" AND NOT IS_SYMLINK "${sortie}")
        file (READ "${sortie}" ancien)
    endif ()
    if (NOT ancien STREQUAL mende)
        file (REMOVE "${sortie}")
        file (WRITE "${sortie}" "${mende}")
    endif ()
    set_property (DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${origine}")
endfunction ()

# Links to the system's files of one framework folder, beside which a private copy will sit.
function (velouta_lier_dossier dossier)
    file (MAKE_DIRECTORY "${VELOUTA_MODULES_PRIVES}/${dossier}")
    file (GLOB fichiers RELATIVE "${VELOUTA_MODULES_JUCE}/${dossier}" "${VELOUTA_MODULES_JUCE}/${dossier}/*")
    foreach (fichier ${fichiers})
        set (lien "${VELOUTA_MODULES_PRIVES}/${dossier}/${fichier}")
        if (NOT IS_DIRECTORY "${VELOUTA_MODULES_JUCE}/${dossier}/${fichier}" AND NOT EXISTS "${lien}")
            file (CREATE_LINK "${VELOUTA_MODULES_JUCE}/${dossier}/${fichier}" "${lien}" SYMBOLIC)
        endif ()
    endforeach ()
endfunction ()

foreach (dossier juce_audio_plugin_client juce_audio_plugin_client/VST3
        juce_audio_plugin_client/LV2 juce_audio_plugin_client/utility juce_events
        juce_events/broadcasters juce_events/interprocess juce_events/messages juce_events/native
        juce_events/timers)
    velouta_lier_dossier (${dossier})
endforeach ()
file (MAKE_DIRECTORY "${VELOUTA_MODULES_PRIVES}/juce_audio_processors/format_types")

velouta_copie_mendee (juce_audio_processors/format_types/juce_VST3Common.h
    "            const auto mapping = map[busIndex];\n"
    "            const auto& mapping = map[busIndex];\n"
    "the VST3 wrapper's per-block copy of a channel mapping")
velouta_copie_mendee (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n"
    "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n\n                // (Velouta: a trailer larger than the state that holds it is refused whole.)\n                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)\n                    || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))\n                    return;\n"
    "the VST3 wrapper's trust in its state's trailer and its restart inside setComponentState"
    "                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));\n"
    "                // (Velouta: only the two forms the wrapper writes are read.)\n                const auto privateData = [&]\n                {\n                    for (const bool bypass : { false, true })\n                    {\n                        ValueTree forme (kJucePrivateDataIdentifier);\n                        forme.setProperty (\"Bypass\", var (bypass), nullptr);\n                        MemoryOutputStream ecrit;\n                        forme.writeToStream (ecrit);\n                        if (ecrit.getDataSize() == (size_t) sizeInBytes\n                            && std::memcmp (ecrit.getData(), data, ecrit.getDataSize()) == 0)\n                            return forme;\n                    }\n                    return ValueTree();\n                }();\n"
    "        if (auto* handler = getComponentHandler())\n            handler->restartComponent (Vst::kParamValuesChanged);\n"
    "        // (Velouta: Ardour holds a lock across this call that its restartComponent takes again: it\n        // is told once the call has returned. Other hosts are told here, as the framework does.)\n        if (PluginHostType::getHostPath().containsIgnoreCase (\"ardour\"))\n            restartApresEtat.demander();\n        else if (auto* handler = getComponentHandler())\n            handler->restartComponent (Vst::kParamValuesChanged);\n"
    " #include \"juce_events/native/juce_linux_EventLoopInternal.h\"\n"
    " // (Velouta: included with the plug-in's message thread, juce_LinuxMessageThread.h.)\n"
    "    ComponentRestarter componentRestarter { *this };\n"
    "    ComponentRestarter componentRestarter { *this };\n\n    // (Velouta: always through the message loop, even from the message thread, where\n    // componentRestarter would call the host at once.)\n    struct RestartApresEtat final : private AsyncUpdater\n    {\n        explicit RestartApresEtat (ComponentRestarter& r) : restarter (r) {}\n        ~RestartApresEtat() override { cancelPendingUpdate(); }\n        void demander() { triggerAsyncUpdate(); }\n\n    private:\n        void handleAsyncUpdate() override { restarter.restart (Vst::kParamValuesChanged); }\n        ComponentRestarter& restarter;\n    };\n    RestartApresEtat restartApresEtat { componentRestarter };\n")
velouta_copie_mendee (juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
    "        XWindowSystem::getInstance();\n"
    "        // (Velouta: no X display here; the first window opens it.)\n"
    "the message thread's X display and its polling"
    "namespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp\n"
    "#include <poll.h>\n#include <sys/eventfd.h>\n#include <unistd.h>\n#include \"juce_events/native/juce_linux_EventLoopInternal.h\"\n\nnamespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp\n"
    "        signalThreadShouldExit();\n        stopThread (-1);\n"
    "        signalThreadShouldExit();\n        reveil.signaler();\n        stopThread (-1);\n"
    "        while (! threadShouldExit())\n        {\n            if (! dispatchNextMessageOnSystemQueue (true))\n                Thread::sleep (1);\n        }\n"
    "        // (Velouta: the loop slept 1 ms between empty polls, a thousand wake-ups a second in an\n        // idle host. It now sleeps in poll() on the descriptors the message queue and the\n        // windows register, as a standalone program's loop does, and on reveil for stop(). The\n        // set is read again after every round: descriptors are registered by message callbacks\n        // or under the message manager's lock, while this thread is out of poll().)\n        std::vector<pollfd> attente;\n        while (! threadShouldExit())\n        {\n            if (dispatchNextMessageOnSystemQueue (true))\n                continue;\n\n            attente.assign (1, pollfd { reveil.fd, POLLIN, 0 });\n            for (const auto fd : LinuxEventLoopInternal::getRegisteredFds())\n                attente.push_back ({ fd, POLLIN, 0 });\n\n            if (! threadShouldExit()\n                && poll (attente.data(), (nfds_t) attente.size(), -1) > 0\n                && attente.front().revents != 0)\n                reveil.vider();\n        }\n"
    "    WaitableEvent threadInitialised;\n"
    "    // (Velouta: wakes the loop's poll() when the thread is asked to stop.)\n    struct Reveil\n    {\n        Reveil() = default;\n        ~Reveil() { if (fd >= 0) close (fd); }\n        void signaler() const { const uint64_t un = 1; [[maybe_unused]] auto n = write (fd, &un, sizeof (un)); }\n        void vider() const { uint64_t compte; [[maybe_unused]] auto n = read (fd, &compte, sizeof (compte)); }\n        const int fd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);\n        JUCE_DECLARE_NON_COPYABLE (Reveil)\n    };\n    Reveil reveil;\n    WaitableEvent threadInitialised;\n")

velouta_copie_mendee (juce_events/timers/juce_Timer.cpp
    "        if (timers.empty())\n            return 1000;\n"
    "        if (timers.empty())\n            return aucunTimer;\n"
    "the timer thread's wake-ups with no timer"
    "            wait (jlimit (1, 100, timeUntilFirstTimer));\n"
    "            // (Velouta: no 100 ms cap, and no timeout at all with no timer: starting one notifies\n            // this thread.)\n            wait (timeUntilFirstTimer == aucunTimer ? -1 : jmax (1, timeUntilFirstTimer));\n"
    "    static TimerThread* instance;\n"
    "    static TimerThread* instance;\n\n    // (Velouta: what getTimeUntilFirstTimer answers when no timer runs.)\n    static constexpr int aucunTimer = std::numeric_limits<int>::max();\n")

# A plug-in module's wrapper compiled against the private tree. The VST3 wrapper reaches its
# headers by relative paths, so its source is compiled from the private tree too, in place of the
# system's (left in the target, as a header).
set (VELOUTA_SOURCE_VST3_JUCE "${VELOUTA_MODULES_JUCE}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
function (velouta_mender_wrapper cible format)
    target_include_directories (${cible} BEFORE PRIVATE "${VELOUTA_MODULES_PRIVES}")
    if (format STREQUAL "VST3")
        get_target_property (dossierCible ${cible} SOURCE_DIR)
        set_source_files_properties ("${VELOUTA_SOURCE_VST3_JUCE}" DIRECTORY "${dossierCible}"
            PROPERTIES HEADER_FILE_ONLY ON)
        target_sources (${cible} PRIVATE
            "${VELOUTA_MODULES_PRIVES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    endif ()
endfunction ()

# The framework's events module compiled from the private tree, in place of the system's (left in
# the target, as a header): its sources reach the timer's by a relative path.
function (velouta_mender_evenements cible)
    get_target_property (dossierCible ${cible} SOURCE_DIR)
    set_source_files_properties ("${VELOUTA_MODULES_JUCE}/juce_events/juce_events.cpp"
        DIRECTORY "${dossierCible}" PROPERTIES HEADER_FILE_ONLY ON)
    target_sources (${cible} PRIVATE "${VELOUTA_MODULES_PRIVES}/juce_events/juce_events.cpp")
endfunction ()
