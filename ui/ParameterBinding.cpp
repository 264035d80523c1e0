#include "ui/ParameterBinding.h"

#include <algorithm>
#include <vector>

namespace kestralum
{
namespace
{
// Every binding of the process; made, read and changed on the message thread only.
std::vector<ParameterBinding*>& liveBindings()
{
    static std::vector<ParameterBinding*> bindings;
    return bindings;
}
} // namespace

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& p, juce::UndoManager* um,
                                    std::function<void (float)> showValue)
    : parameter (p), undoManager (um), show (std::move (showValue)), controlThread (juce::Thread::getCurrentThreadId())
{
    JUCE_ASSERT_MESSAGE_THREAD
    liveBindings().push_back (this);
    parameter.addListener (this);
}

ParameterBinding::~ParameterBinding()
{
    // Waits for a change being announced on another thread to finish.
    parameter.removeListener (this);
    auto& bindings = liveBindings();
    bindings.erase (std::remove (bindings.begin(), bindings.end(), this), bindings.end());
}

void ParameterBinding::showCurrentValue()
{
    shownValue = parameter.getValue();
    show (parameter.convertFrom0to1 (shownValue));
}

void ParameterBinding::showIfChanged()
{
    if (parameter.getValue() != shownValue)
        showCurrentValue();
}

void ParameterBinding::showChangedValues()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& bindings = liveBindings();

    // A control may rebuild others as it shows a value; the size is read again each time.
    for (size_t i = 0; i < bindings.size(); ++i)
        bindings[i]->showIfChanged();
}

void ParameterBinding::parameterValueChanged (int, float)
{
    // On any other thread the value is only stored; the next refresh shows it. The thread is
    // told by its ID alone: asking the framework for the message thread takes a lock.
    if (juce::Thread::getCurrentThreadId() == controlThread)
        showIfChanged();
}

void ParameterBinding::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterBinding::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);

    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void ParameterBinding::endGesture()
{
    parameter.endChangeGesture();
}

void ParameterBinding::setValueAsCompleteGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);

    if (parameter.getValue() == normalised)
        return;

    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
}

} // namespace kestralum
