#pragma once

// Follows the system's light/dark appearance and reports each real change once.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace talvero::theme
{

class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi (std::function<void (bool)> rappel);
    ~Suivi() override;

    void darkModeSettingChanged() override;

    std::function<void (bool)> rappel;
    bool sombre = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Suivi)
};

} // namespace talvero::theme
