/*
 * Each step acts at one end only: an opening step sets its selection on undo, and a closing step
 * sets its selection on perform, which runs when the step is added and on redo.
 */
#include "presets/PresetSelectionStep.h"

#include "presets/PresetManager.h"

namespace kestralum
{

PresetSelectionStep::PresetSelectionStep (PresetManager& m, PresetSelection s, End e)
    : manager (m), selection (std::move (s)), end (e)
{
}

bool PresetSelectionStep::perform()
{
    if (end == End::closing)
        manager.setSelection (selection);
    return true;
}

bool PresetSelectionStep::undo()
{
    if (end == End::opening)
        manager.setSelection (selection);
    return true;
}

} // namespace kestralum
