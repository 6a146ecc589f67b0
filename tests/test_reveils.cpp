// What an idle plug-in costs the host that loaded it: the built LV2, instantiated and never run,
// with no window and no companion, counted by the kernel. Every wake-up of the threads it starts
// is a context switch of that thread.

#include "Fils.h"
#include "HoteLv2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A thread that polls, or a thread per instance where one would do, shows as many wake-ups a
// second; what the link and the feed do by design stays well under ten for a handful.
TEST (Reveils, UnPluginAuReposReveilleSesFilsMoinsDeDixFoisParSeconde)
{
    // Threads the plug-in keeps after its last instance goes count for the next case too.
    const auto avant = aides::filsDuProcessus();
    for (const int nbInstances : {1, 4})
    {
        std::vector<std::unique_ptr<aides::Lv2Essai>> instances;
        for (int k = 0; k < nbInstances; ++k)
        {
            instances.push_back (std::make_unique<aides::Lv2Essai>());
            ASSERT_TRUE (instances.back()->valide());
        }
        // The first scans for the companion and the threads' start-up are not idling.
        std::this_thread::sleep_for (std::chrono::seconds (1));

        const auto debut = aides::nouveaux (avant, aides::filsDuProcessus());
        ASSERT_FALSE (debut.empty()) << "the plug-in started no thread";

        constexpr double secondes = 3.0;
        std::this_thread::sleep_for (std::chrono::duration<double> (secondes));
        const auto fin = aides::filsDuProcessus();

        double total = 0.0;
        std::string detail;
        for (const auto& [tid, f] : debut)
            if (const auto it = fin.find (tid); it != fin.end())
            {
                const double parSeconde =
                    (double)(it->second.commutations - f.commutations) / secondes;
                total += parSeconde;
                detail += " " + f.nom + ":" + std::to_string (parSeconde);
            }
        EXPECT_LT (total, 10.0) << nbInstances << " instance(s), per thread:" << detail;
    }
}
