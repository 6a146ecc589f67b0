// The saved state: the exact block hosts store, round trips, and every block that must be
// refused (or repaired) without disturbing the parameters.

#include "Aides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
// Drives a processor through getStateInformation and setStateInformation with real, hand-wrapped
// and damaged blocks, and judges the result by snapshots of its seven raw values. For a refused
// block, the snapshot taken before must equal the one taken after. The tests index a snapshot by
// position, in the order of velouta::IDS: seuil, frequence, plage, mode, ecoute, sortie, mix.
// Reordering IDS therefore means revisiting the literal indices in the tests.
struct Valeurs
{
    std::array<float, 7> v;
    // Compares the floats exactly, without tolerance. A NaN never equals itself, so one that
    // slipped into a parameter would also fail the comparison.
    bool operator== (const Valeurs&) const = default;
};

Valeurs lire (VeloutaProcessor& p)
{
    Valeurs r {};
    // The raw values are in real units (dB, Hz, %), not normalised to 0..1, so they compare
    // directly with the numbers written in the XML.
    for (size_t i = 0; i < 7; ++i)
        r.v[i] = p.parametres().getRawParameterValue (velouta::IDS[i])->load();
    return r;
}

juce::MemoryBlock sauver (VeloutaProcessor& p)
{
    juce::MemoryBlock bloc;
    p.getStateInformation (bloc);
    return bloc;
}

// Puts a text in the layout the processor saves: magic number, byte count without the terminator,
// UTF-8 text, one zero byte. Both integers are little-endian, so 0x21324356 lands as the bytes 56
// 43 32 21, which read "VC2!".
juce::MemoryBlock envelopper (const juce::String& xml)
{
    juce::MemoryBlock bloc;
    juce::MemoryOutputStream sortie (bloc, false);
    sortie.writeInt (0x21324356);
    sortie.writeInt ((int)xml.getNumBytesAsUTF8());
    sortie.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    sortie.writeByte (0);
    // The stream grows the block ahead of what is written; flushing trims it to the exact size
    // while the stream is still alive at the return.
    sortie.flush();
    return bloc;
}

// Moves all seven settings off their defaults, so that a restore falling back to defaults shows up
// as clearly as a wrong value. 13.7 and -3.3 have no exact binary form, which makes the trip
// through text a real test of precision.
void reglerTout (VeloutaProcessor& p)
{
    aides::regler (p, "seuil", -50.0f);
    aides::regler (p, "frequence", 12000.0f);
    aides::regler (p, "plage", 13.7f);
    aides::regler (p, "mode", 1.0f);
    aides::regler (p, "ecoute", 1.0f);
    aides::regler (p, "sortie", -3.3f);
    aides::regler (p, "mix", 42.0f);
}
} // namespace

TEST (Etat, AllerRetourExact)
{
    VeloutaProcessor a;
    reglerTout (a);
    const auto bloc = sauver (a);

    VeloutaProcessor b;
    b.setStateInformation (bloc.getData(), (int)bloc.getSize());
    EXPECT_EQ (lire (b), lire (a));
    // Literal values as well: had the settings never taken effect, both processors would agree on
    // their defaults and the comparison above would still pass.
    EXPECT_EQ (lire (b).v[0], -50.0f);
    EXPECT_EQ (lire (b).v[1], 12000.0f);
    // Saving what was just restored must give the same bytes, so repeated save and load cycles
    // cannot drift.
    EXPECT_EQ (sauver (b), bloc);
}

TEST (Etat, FormeDuBlocSauve)
{
    VeloutaProcessor p;
    const auto bloc = sauver (p);
    const auto* octets = static_cast<const uint8_t*> (bloc.getData());
    // Eight header bytes and the final zero make nine; stopping here keeps the subtractions below
    // from wrapping around.
    ASSERT_GT (bloc.getSize(), 9u);
    EXPECT_EQ (std::memcmp (octets, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (octets + 4), bloc.getSize() - 9);
    EXPECT_EQ (octets[bloc.getSize() - 1], 0);

    const juce::String xml =
        juce::String::fromUTF8 ((const char*)octets + 8, (int)bloc.getSize() - 9);
    EXPECT_FALSE (xml.containsChar ('\n'));
    // The parameters come out in alphabetical order of id, not in the order of IDS: ecoute leads
    // and seuil is sixth.
    EXPECT_EQ (xml,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VELOUTA>"
               "<PARAM id=\"ecoute\" value=\"0.0\"/><PARAM id=\"frequence\" value=\"6000.0\"/>"
               "<PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"mode\" value=\"0.0\"/>"
               "<PARAM id=\"plage\" value=\"8.0\"/><PARAM id=\"seuil\" value=\"-20.0\"/>"
               "<PARAM id=\"sortie\" value=\"0.0\"/></VELOUTA>");
}

TEST (Etat, RacineEnMinusculesAccepteeEtRemiseEnForme)
{
    VeloutaProcessor p;
    const auto bloc = envelopper ("<velouta><PARAM id=\"seuil\" value=\"-31.5\"/>"
                                  "<PARAM id=\"mix\" value=\"55.0\"/></velouta>");
    p.setStateInformation (bloc.getData(), (int)bloc.getSize());
    EXPECT_EQ (lire (p).v[0], -31.5f);
    EXPECT_EQ (lire (p).v[6], 55.0f);
    EXPECT_EQ (lire (p).v[1], velouta::PARAMETRES[velouta::iFrequence].defaut); // missing: kept

    // The next save is canonical again: upper-case root and all seven parameters.
    const auto resauve = sauver (p);
    const auto xml =
        juce::String::fromUTF8 ((const char*)resauve.getData() + 8, (int)resauve.getSize() - 9);
    EXPECT_TRUE (xml.contains ("<VELOUTA>"));
    for (const char* id : velouta::IDS)
        EXPECT_TRUE (xml.contains (juce::String ("id=\"") + id + "\" value=\"")) << id;

    VeloutaProcessor q;
    q.setStateInformation (resauve.getData(), (int)resauve.getSize());
    EXPECT_EQ (lire (q), lire (p));
}

TEST (Etat, BlocsRefusesSansRienChanger)
{
    // Left at its defaults while the processor under test is moved off them: if a damaged copy of
    // this block were accepted, the settings would visibly jump back.
    VeloutaProcessor modele;
    const auto valide = sauver (modele);

    std::vector<std::pair<const char*, juce::MemoryBlock>> cas;
    cas.emplace_back ("vide", juce::MemoryBlock());
    cas.emplace_back ("huit octets", juce::MemoryBlock (valide.getData(), 8));
    auto magie = valide;
    static_cast<char*> (magie.getData())[0] = 'X';
    cas.emplace_back ("autre nombre magique", magie);
    auto longueurNulle = valide;
    // Element 1 of the block seen as 32-bit words is bytes 4 to 7, the announced length.
    static_cast<uint32_t*> (longueurNulle.getData())[1] = 0;
    cas.emplace_back ("longueur nulle", longueurNulle);
    auto longueurNegative = valide;
    // Read as a signed 32-bit integer this is -2147483647; the text behind it is still sound.
    static_cast<uint32_t*> (longueurNegative.getData())[1] = 0x80000001u;
    cas.emplace_back ("longueur négative", longueurNegative);
    cas.emplace_back ("pas du XML", envelopper ("ceci n'est pas du XML <<"));
    cas.emplace_back ("autre racine",
                      envelopper ("<AUTRE><PARAM id=\"seuil\" value=\"-40.0\"/></AUTRE>"));
    // Raw bytes, not a text: the framework's XML parser steps over a multi-byte sequence cut by
    // the end of the text and reads beyond the block (found by fuzzing the reader).
    auto brut = [] (const char* texte)
    {
        juce::MemoryBlock bloc;
        {
            juce::MemoryOutputStream sortie (bloc, false);
            sortie.writeInt (0x21324356);
            sortie.writeInt ((int)std::strlen (texte));
            // No zero byte follows, so the text ends exactly where the block does.
            sortie.write (texte, std::strlen (texte));
        }
        return bloc;
    };
    // 0xF4 opens a four-byte sequence, but the three bytes it calls for are absent.
    cas.emplace_back ("UTF-8 coupé en fin de texte",
                      brut ("<VELOUTA><PARAM id=\"seuil\" value=\"-40.0\"/><X a=\"\xf4"));
    cas.emplace_back ("UTF-8 invalide",
                      brut ("<VELOUTA><PARAM id=\"seuil\" value=\"-40.0\"/>\xff\xfe</VELOUTA>"));
    // The same parser loops for ever on an instruction inside an element followed by text
    // (found by fuzzing the reader: it hung).
    cas.emplace_back ("instruction dans un élément",
                      brut ("<?xml version=\"1.0\"?><VELOUTA><?x?>t<PARAM id=\"seuil\" "
                            "value=\"-40.0\"/></VELOUTA>"));

    VeloutaProcessor p;
    reglerTout (p);
    const auto avant = lire (p);
    for (const auto& [nom, bloc] : cas)
    {
        p.setStateInformation (bloc.getData(), (int)bloc.getSize());
        EXPECT_EQ (lire (p), avant) << nom;
    }
    // A null pointer with a positive size: the size alone must not lead to a read.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (lire (p), avant);
}

TEST (Etat, LongueurTropGrandeCoupeeAuxOctetsPresents)
{
    auto bloc = envelopper ("<VELOUTA><PARAM id=\"plage\" value=\"3.5\"/></VELOUTA>");
    // Announces far more than the few dozen bytes present. Unlike a zero or negative length, this
    // is not refused: the text is read up to what the block holds.
    static_cast<uint32_t*> (bloc.getData())[1] = 100000;
    VeloutaProcessor p;
    p.setStateInformation (bloc.getData(), (int)bloc.getSize());
    EXPECT_EQ (lire (p).v[2], 3.5f);
}

TEST (Etat, ValeursAberrantesRameneesDansLesPlages)
{
    // A fresh instance, so a setting that is kept still has its default.
    VeloutaProcessor p;
    // Text between or inside the elements is no parameter, and must not stop the ones around it.
    const auto bloc =
        envelopper ("<VELOUTA>du texte<PARAM id=\"seuil\" value=\"nan\"/>"
                    "<PARAM id=\"ecoute\" value=\"1\">texte</PARAM>"
                    "<PARAM id=\"frequence\" value=\"99999\"/>"
                    "<PARAM id=\"plage\" value=\"-inf\"/><PARAM id=\"inconnu\" value=\"1\"/>"
                    "<PARAM id=\"mix\" value=\"12\"/><PARAM id=\"mix\" value=\"80\"/>"
                    "<PARAM value=\"3\"/><AUTRE id=\"sortie\" value=\"5\"/></VELOUTA>");
    p.setStateInformation (bloc.getData(), (int)bloc.getSize());
    const auto v = lire (p);
    const auto& t = velouta::PARAMETRES;
    EXPECT_EQ (v.v[0], t[velouta::iSeuil].defaut); // not a number: kept
    // A finite value out of range is clamped, not ignored: 99999 becomes the maximum, 12000.
    EXPECT_EQ (v.v[1], t[velouta::iFrequence].max);
    EXPECT_EQ (v.v[2], t[velouta::iPlage].defaut); // infinite: kept
    EXPECT_EQ (v.v[4], 1.0f);
    EXPECT_EQ (v.v[5], t[velouta::iSortie].defaut); // not a PARAM element: kept
    EXPECT_EQ (v.v[6], 12.0f);                      // the first of two copies wins
}

TEST (Etat, UneValeurQuiNEstPasUnNombreGardeSonReglage)
{
    // The framework's conversion reads "abc" as 0 and "4,5" as 4: a setting would move without a
    // word.
    VeloutaProcessor p;
    reglerTout (p);
    const auto avant = lire (p);
    // A number must fill its whole attribute: "12dB" must not pass as 12, which would move mix
    // from 42.
    const auto bloc = envelopper ("<VELOUTA><PARAM id=\"seuil\" value=\"abc\"/>"
                                  "<PARAM id=\"plage\" value=\"4,5\"/>"
                                  "<PARAM id=\"mix\" value=\"12dB\"/>"
                                  "<PARAM id=\"sortie\" value=\"\"/></VELOUTA>");
    p.setStateInformation (bloc.getData(), (int)bloc.getSize());
    EXPECT_EQ (lire (p), avant);
}

TEST (Etat, BlocsAleatoiresTronquesOuAlteres)
{
    VeloutaProcessor modele;
    reglerTout (modele);
    const auto valide = sauver (modele);
    // A fixed seed, so a failing trial comes back on the next run with the same standard library.
    std::mt19937 gen (1234);

    VeloutaProcessor p;
    for (int essai = 0; essai < 3000; ++essai)
    {
        juce::MemoryBlock bloc = valide;
        switch (essai % 3)
        {
            case 0: // truncated
                // Both bounds are included: the cut runs from an empty block to the complete one.
                bloc.setSize (
                    (size_t)std::uniform_int_distribution<int> (0, (int)valide.getSize()) (gen));
                break;
            case 1: // a few flipped bits
                // One to seven flips: trial 7 makes one, trial 13 makes seven. They may hit the
                // header as well as the text.
                for (int k = 0; k < 1 + essai % 7; ++k)
                {
                    const auto i = (size_t)std::uniform_int_distribution<int> (
                        0, (int)bloc.getSize() - 1) (gen);
                    static_cast<uint8_t*> (bloc.getData())[i] ^= (uint8_t)(1u << (gen() % 8));
                }
                break;
            default: // random bytes behind a valid header
                // Starting at 8 keeps the magic number and length valid, so the noise gets past
                // the header checks to the text.
                for (size_t i = 8; i < bloc.getSize(); ++i)
                    static_cast<uint8_t*> (bloc.getData())[i] = (uint8_t)gen();
                break;
        }
        // The processor is never reset between trials, and an altered block may still be valid and
        // move settings. Only the ranges can be checked here, not equality with an earlier
        // snapshot.
        p.setStateInformation (bloc.getData(), (int)bloc.getSize());
        for (size_t i = 0; i < 7; ++i)
        {
            const auto plage = p.parametres().getParameterRange (velouta::IDS[i]);
            const float v = lire (p).v[i];
            // Written as two positive comparisons because NaN makes both false and so fails too.
            ASSERT_TRUE (v >= plage.start && v <= plage.end) << velouta::IDS[i] << " " << v;
        }
    }
}
