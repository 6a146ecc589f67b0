/*
 * Compares each notification with the last appearance read, starting from the one found at
 * construction, so a repeated setting does not reach the callback.
 */
#include "Suivi.h"

namespace talvero::theme
{

Suivi::Suivi (std::function<void (bool)> r)
    : rappel (std::move (r))
    , sombre (juce::Desktop::getInstance().isDarkModeActive())
{
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

Suivi::~Suivi()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    rappel = nullptr;
}

void Suivi::darkModeSettingChanged()
{
    const bool maintenant = juce::Desktop::getInstance().isDarkModeActive();
    if (maintenant == sombre)
        return;
    // Stored before the callback runs, so a notification nested in it compares against the new
    // value.
    sombre = maintenant;
    if (rappel)
        rappel (maintenant);
}

} // namespace talvero::theme
