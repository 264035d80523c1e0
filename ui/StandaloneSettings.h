#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace kestralum
{

/** The standalone application's own settings (its audio device, window position and last
    state), in the file and form the framework's standalone wrapper uses, but read once and
    parsed from the bytes that were checked: the wrapper's own reading would open the file again
    by name and hand it to a recursive parser. A file that could not be read whole is kept aside
    and what could be read carries on; one this user may not read or write, or one that cannot
    be moved aside, is left alone and the settings live in memory. Either way the user is told
    once, through takeNotice(). Changes are written a few seconds after the last one and when
    the object goes; a write that fails (a full disk) is tried again, and the user is told. Message thread only. */
class StandaloneSettings : public juce::PropertySet,
                           private juce::Timer
{
public:
    explicit StandaloneSettings (const juce::File& file);
    ~StandaloneSettings() override;

    /** Where the framework's standalone wrapper keeps its settings for this application. */
    static juce::File defaultFile();

    bool saveIfNeeded();

    /** The name a damaged file was kept under, or an empty File. */
    const juce::File& getKeptAside() const noexcept { return keptAside; }

    /** What the user should be told about this file, translated; empty when nothing. Each
        thing is handed out once. */
    juce::String takeNotice();

    /** The state file the wrapper recorded last was refused: the one recorded before it (or
        none) is what the state choosers start from again. */
    void forgetRefusedStateFile();

private:
    static constexpr const char* lastStateFileKey = "lastStateFile"; // the wrapper's key

    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    juce::File keptAside;
    bool keptAsideTold = false;
    bool mayWrite = true;
    bool cannotSave = false, cannotSaveTold = false;
    bool diskFull = false, diskFullTold = false;
    bool needsSaving = false;
    juce::String stateFileNow, stateFileBefore; // the wrapper's last state file, and the one before

    JUCE_DECLARE_NON_COPYABLE (StandaloneSettings)
};

} // namespace kestralum
