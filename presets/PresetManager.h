#pragma once

#include "presets/Preset.h"
#include "presets/PresetSelectionStep.h"
#include "presets/UserPresetCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kestralum
{

extern const juce::String stateTagName;
extern const juce::String presetFileExtension;
std::unique_ptr<juce::XmlElement> createStateElement();

// The preset list of one processor: factory presets then the user's files, the current
// preset with its modified flag, and the state document that is both the saved state
// and the user preset file.
class PresetManager : private juce::AudioProcessorValueTreeState::Listener
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undoManager);
    ~PresetManager() override;

    // asUndoStep false: a host's program change, which is no edit of the user's and never joins the undo history.
    bool loadPreset (int index, bool asUndoStep = true);
    void loadInitPreset();
    void loadNextPreset();
    void loadPreviousPreset();

    juce::String getCurrentPresetName() const;

    // The current name, index and modified flag together; undo and redo of a load set them back.
    PresetSelection getSelection() const;
    void setSelection (const PresetSelection& selection);
    std::unique_ptr<juce::XmlElement> createStateXml() const;
    bool restoreFromXml (const juce::XmlElement& state);

    static const juce::StringArray& getCategoryNames();

    // False for a name that leaves nothing to save under; saveUserPreset refuses those.
    static bool isUsablePresetName (const juce::String& name);
    bool saveUserPreset (const juce::String& name);
    void rescanUserPresets();
    // The files of the user preset folder that the last scan found too large to be presets,
    // and so did not list. Safe from any thread.
    juce::StringArray getTooLargeFiles() const;
    static bool readPresetFile (const juce::File& file, Preset& preset);
    static juce::File getUserPresetFolder();

    // Safe from any thread: the host asks for programs on its own threads.
    int getNumPresets() const;
    juce::String getPresetName (int index) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager* undoManager;

    // Rebuilt only under listLock; the message thread may read it directly.
    std::vector<Preset> presets;
    int numFactoryPresets = 0;

    juce::CriticalSection lock; // guards currentName
    juce::String currentName { "Init" };
    std::atomic<int> currentIndex { -1 };
    std::atomic<bool> dirty { false };
    std::atomic<bool> loading { false };

    // Called on the caller's thread after a load, a restore or a save has changed the values or
    // the current preset, so that the processor can bring the host up to date.
    std::function<void()> onPresetStateChanged;

    // When set, a load offers it each changed value first; true means it has taken the value
    // (set without telling the parameter's listeners yet), false that the load sets it as usual.
    std::function<bool (juce::RangedAudioParameter&, float)> setValueQuietly;

    // Held by a load or restore on a thread other than the message thread while it sets values,
    // and by the message thread while it copies values into the parameter tree: the tree, given
    // a value a load replaced meanwhile, would set the parameter back to it.
    juce::CriticalSection treeCopyLock;

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void applyValues (const PresetValues& values);
    void setCurrentPreset (int index, const Preset& preset);
    void setCurrentName (const juce::String& name);
    void notifyPresetStateChanged();

    // Per parameter, in the processor's order: the value, in its own units, that the last load
    // or restore read from its document, and the normalised value it left the parameter at.
    // While the parameter holds that, a save writes the value read: converting to normalised
    // and back can move it by a step in the last place, so a state saved, restored and saved
    // again would otherwise not read back byte for byte, and would drift from save to save.
    struct LoadedValue
    {
        std::atomic<float> normalised { -1.0f };
        std::atomic<float> plain { 0.0f };
    };
    std::unique_ptr<LoadedValue[]> loadedValues;
    int numLoadedValues = 0;

    mutable juce::CriticalSection listLock;
    std::shared_ptr<UserPresetCache> userPresetCache; // shared with the process's other instances
    juce::StringArray tooLargeFiles; // guarded by listLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace kestralum
