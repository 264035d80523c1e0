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
    return deviceName + "  -  " + juce::String (sampleRate / 1000.0, 1) + " kHz  -  " + juce::String (bufferSize) + " "
           + tr ("samples");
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
