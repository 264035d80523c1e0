#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Reach the standalone application's wrapper (its device manager and input mute). Inside a
// plug-in host there is no wrapper: each of these then does nothing or answers neutrally.
bool isStandalone();
bool hasActiveAudioInput();
// The application's audio device is open and running; true in a plug-in, where the host runs it.
bool isAudioDeviceRunning();
bool isMicrophoneEnabled();
void setMicrophoneEnabled (bool enabled);
void showAudioSettings();

// What the user should be told about the application's own settings file (a damaged one kept
// aside, one that cannot be saved), translated, each thing handed out once; empty when nothing,
// and always inside a plug-in host.
juce::String takeStandaloneSettingsNotice();

// The state file just handed to the processor from Options > Load a saved state was refused:
// the state choosers propose the last sound one again. Does nothing inside a plug-in host.
void forgetRefusedStateFile();

// The standalone window writes a few texts without the framework's translation hook (its
// "Options" button, the muted-input banner, the input-mute row of its audio settings):
// puts them in the interface language. Does nothing inside a plug-in host.
void translateStandaloneWindow (juce::Component& insideWindow);

// The standalone application's own windows (its Options menu, the state choosers, the audio
// settings and the messages they show) follow the skin, and the audio settings the interface
// language, also where the framework writes a text without its translation hook (buffer
// sizes, channel names). Cheap when nothing changed: called on every tick of the source bar.
// Inside a plug-in host it does nothing.
void followStandaloneWindows (juce::Component& insideWindow);

// The text a channel list of the audio settings shows in a row, in the interface language;
// empty when the list is not one whose texts follow the language.
juce::String channelListRowText (juce::ListBox& list, int row);

// Sets the text of each label and button among the component's children (and theirs, when
// `deep`) whose English text has a translation; remembers the English text on the component,
// so a later language change finds it again.
void translateChildTexts (juce::Component& parent, bool deep);

// "Device  -  48.0 kHz  -  512 samples", a hint when no device is open, empty in a plug-in.
juce::String deviceStatusText();
// The status line of an open device: the rate in kHz with one decimal, the buffer in samples.
juce::String formatDeviceStatus (const juce::String& deviceName, double sampleRate, int bufferSize);

// The status cut to a width at a font: a long device name is shortened, so the rate and
// the buffer size stay readable.
juce::String fitDeviceStatus (const juce::String& status, const juce::Font& font, float width);

// The folder recordings go to: Music/KESTRALUM. Not created here.
juce::File getRecordingsFolder();

// "0:05", "12:34"; negative and fractional seconds are cut to whole seconds from 0.
juce::String formatMinutesSeconds (double seconds);

} // namespace kestralum
