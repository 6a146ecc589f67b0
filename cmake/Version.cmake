# The release: CMake's project version is the one number, and CHANGELOG.md holds its entry, whose
# date dates the manual pages and the package's changelog.

# The release's entry in CHANGELOG.md: its date and its lines. A version with no entry there
# stops the configuration, so that the package never ships a changelog of another release.
function (velouta_lire_changements version sortie_date sortie_lignes)
    # CMake lists split at semicolons and bend around brackets: those are held as tokens and
    # given back as the text is written.
    file (READ "${CMAKE_SOURCE_DIR}/CHANGELOG.md" texte)
    string (REPLACE ";" "<pv>" texte "${texte}")
    string (REPLACE "[" "<co>" texte "${texte}")
    string (REPLACE "]" "<cf>" texte "${texte}")
    string (REPLACE "\n" ";" lignes "${texte}")
    set (dans_entree FALSE)
    set (date)
    set (contenu)
    foreach (ligne IN LISTS lignes)
        if (ligne MATCHES "^## ([0-9.]+) — ([0-9]+-[0-9]+-[0-9]+)$")
            if (dans_entree)
                break ()
            endif ()
            if (CMAKE_MATCH_1 STREQUAL version)
                set (dans_entree TRUE)
                set (date "${CMAKE_MATCH_2}")
            endif ()
        elseif (dans_entree AND ligne MATCHES "^- (.*)")
            list (APPEND contenu "${CMAKE_MATCH_1}")
        elseif (dans_entree AND ligne MATCHES "^  (.*)" AND contenu)
            # A continued item joins the line before it.
            list (POP_BACK contenu precedent)
            list (APPEND contenu "${precedent} ${CMAKE_MATCH_1}")
        endif ()
    endforeach ()
    if (NOT date OR NOT contenu)
        message (FATAL_ERROR "CHANGELOG.md has no entry \"## ${version} — YYYY-MM-DD\" with items")
    endif ()
    set (${sortie_date} "${date}" PARENT_SCOPE)
    set (${sortie_lignes} "${contenu}" PARENT_SCOPE)
endfunction ()

velouta_lire_changements ("${PROJECT_VERSION}" VELOUTA_DATE_VERSION VELOUTA_CHANGEMENTS)
# The same date as the reproducible builds' convention has it, for the tools that read it.
execute_process (COMMAND date -u -d "${VELOUTA_DATE_VERSION} 12:00:00 UTC" +%s
    OUTPUT_VARIABLE VELOUTA_EPOQUE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
