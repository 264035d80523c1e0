#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kestralum
{

class PresetManager;

// The current preset as the editor shows it: name, list index and modified flag.
struct PresetSelection
{
    juce::String name;
    int index = -1;
    bool dirty = false;
};

// One end of a preset load's undo step. The step opens with the selection before the load and
// closes with the one after it, around the parameter changes: undo ends with the first and redo
// with the last, so whatever the parameter changes did to the modified flag on the way, the
// name, index and flag end as they were at that end of the step.
class PresetSelectionStep : public juce::UndoableAction
{
public:
    enum class End
    {
        opening, // restored by undo
        closing  // restored by redo
    };

    PresetSelectionStep (PresetManager& manager, PresetSelection selection, End end);

    bool perform() override;
    bool undo() override;

private:
    PresetManager& manager;
    PresetSelection selection;
    End end;
};

} // namespace kestralum
