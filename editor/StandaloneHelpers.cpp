#include "editor/StandaloneHelpers.h"

#include "ui/Translation.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kestralum
{
namespace
{
juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }
} // namespace

bool isStandalone() { return holder() != nullptr; }

bool hasActiveAudioInput()
{
    auto* h = holder();
    if (h == nullptr)
        return false;

    auto* device = h->deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
}

bool isAudioDeviceRunning()
{
    auto* h = holder();
    if (h == nullptr)
        return true;

    auto* device = h->deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

bool isMicrophoneEnabled()
{
    auto* h = holder();
    return h == nullptr || ! (bool) h->shouldMuteInput.getValue();
}

void setMicrophoneEnabled (bool enabled)
{
    if (auto* h = holder())
        h->shouldMuteInput.setValue (! enabled);
}

void showAudioSettings()
{
    if (auto* h = holder())
        h->showAudioSettingsDialog();
}

void translateChildTexts (juce::Component& parent, bool deep)
{
    static const juce::Identifier englishText ("englishText");

    for (auto* child : parent.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);

        if (label != nullptr || button != nullptr)
        {
            auto& properties = child->getProperties();
            const auto shown = label != nullptr ? label->getText() : button->getButtonText();

            if (! properties.contains (englishText))
            {
                if (tr (shown) == shown)
                    continue;
                properties.set (englishText, shown);
            }

            const auto translated = tr (properties[englishText].toString());
            if (translated != shown)
            {
                if (label != nullptr)
                    label->setText (translated, juce::dontSendNotification);
                else
                    button->setButtonText (translated);
            }
        }
        else if (deep)
        {
            translateChildTexts (*child, true);
        }
    }
}

void translateStandaloneWindow (juce::Component& insideWindow)
{
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (insideWindow.getTopLevelComponent());
    if (window == nullptr)
        return;

    translateChildTexts (*window, false); // the "Options" button

    // The banner beside the editor, not the editor itself.
    if (auto* content = window->getContentComponent())
        for (auto* child : content->getChildren())
            if (child != &insideWindow && ! child->isParentOf (&insideWindow))
                translateChildTexts (*child, false);

    // The audio settings, however they were opened (here or from the Options menu).
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        dialog != nullptr && dialog->getName() == TRANS ("Audio/MIDI Settings"))
        if (auto* settings = dialog->getContentComponent())
            translateChildTexts (*settings, false);
}

void followStandaloneWindows (juce::Component&) {}

juce::String channelListRowText (juce::ListBox&, int) { return {}; }

juce::String deviceStatusText()
{
    auto* h = holder();
    if (h == nullptr)
        return {};

    auto* device = h->deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return tr ("No audio device: open Audio Settings");

    return formatDeviceStatus (device->getName(), device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

juce::String formatDeviceStatus (const juce::String& deviceName, double sampleRate, int bufferSize)
{
    return deviceName + "  -  " + juce::String (sampleRate / 1000.0, 1) + " kHz  -  "
           + trCount (bufferSize, "{n} sample", "{n} samples");
}

juce::String fitDeviceStatus (const juce::String& status, const juce::Font& font, float width)
{
    static const juce::String separator ("  -  ");
    static const juce::String ellipsis ("...");

    const int split = status.indexOf (separator);
    if (split <= 0 || font.getStringWidthFloat (status) <= width)
        return status;

    const auto details = status.substring (split);
    auto name = status.substring (0, split);
    while (name.isNotEmpty() && font.getStringWidthFloat (name.trimEnd() + ellipsis + details) > width)
        name = name.dropLastCharacters (1);

    return name.trimEnd() + ellipsis + details;
}

juce::File getRecordingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("KESTRALUM");
}

juce::String formatMinutesSeconds (double seconds)
{
    const auto s = seconds > 0.0 && std::isfinite (seconds) ? (juce::int64) std::min (seconds, 1.0e12) : (juce::int64) 0;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

} // namespace kestralum
