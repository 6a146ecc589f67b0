#pragma once

// The framework's LV2 host always loads the user's folder (~/.lv2) before the paths it is given,
// and the first bundle it meets for a URI wins: a copy the user installed would be hosted in
// place of the bundle just built. A program that must host exactly the build holds one of these
// from the first line of main, before any thread starts: HOME then names an empty folder of its
// own for the life of the process.

#include <cstdlib>
#include <filesystem>
#include <string>

class MaisonVide
{
public:
    MaisonVide()
    {
        std::string modele =
            (std::filesystem::temp_directory_path() / "velouta-maison-XXXXXX").string();
        if (mkdtemp (modele.data()) != nullptr)
        {
            dossier = modele;
            setenv ("HOME", dossier.c_str(), 1);
        }
    }

    ~MaisonVide()
    {
        std::error_code ignoree;
        if (!dossier.empty())
            std::filesystem::remove_all (dossier, ignoree);
    }

    MaisonVide (const MaisonVide&) = delete;
    MaisonVide& operator= (const MaisonVide&) = delete;

private:
    std::string dossier;
};
