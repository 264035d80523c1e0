/*
 * Implements the fixture that loads the built VST 3 bundle. SetUp scans KESTRALUM_VST3_PATH for
 * exactly one description and creates the instance every test uses, and createInstance can make
 * more instances from that same description. The helpers find the program parameter and programs
 * by name, pump blocks and messages for a given time, and compare the host's view of each
 * parameter with a fresh instance restored from saved state.
 */
#include "tests/host/HostedPlugin.h"

#include <cmath>

namespace kestralum::test
{

void HostedPlugin::SetUp()
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, KESTRALUM_VST3_PATH);
    // An ASSERT in SetUp ends the test before plugin is touched when the bundle yields no
    // description or several.
    ASSERT_EQ (found.size(), 1) << "no plug-in found in " << KESTRALUM_VST3_PATH;
    description = *found[0];

    plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::createInstance()
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; callers check the result for null.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* HostedPlugin::programParameter() const
{
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Program")
            return parameter;
    return nullptr;
}

int HostedPlugin::findProgram (const juce::String& name) const
{
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        if (plugin->getProgramName (i) == name)
            return i;
    return -1;
}

void HostedPlugin::runHost (int milliseconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Blocks are processed only after a test has called prepareToPlay and set prepared; the
        // buffer is cleared each pass, so the plug-in hears silence.
        if (prepared)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

juce::String HostedPlugin::parametersHostSeesWrong()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto reference = createInstance();
    if (reference == nullptr)
        return "(no reference instance)";
    reference->setStateInformation (state.getData(), (int) state.getSize());

    juce::StringArray wrong;
    for (int i = 0; i < kNumExpectedParameters; ++i)
    {
        auto* seen = plugin->getParameters()[i];
        auto* truth = reference->getParameters()[i];
        const float seenValue = seen->getValue(), trueValue = truth->getValue();
        const auto seenText = seen->getText (seenValue, 100), trueText = truth->getText (trueValue, 100);
        // Stepped values snap inside the plug-in, so their texts decide; continuous ones must also agree closely.
        const bool continuous = kExpectedParameters[i].step == 0.0;
        // For a continuous parameter, a host value of 0.5000 against 0.5015 is flagged even when
        // both texts read the same.
        if (seenText != trueText || (continuous && std::abs (seenValue - trueValue) > 1.0e-3f))
            wrong.add (juce::String (kExpectedParameters[i].id) + " (host " + seenText + ", plug-in " + trueText + ")");
    }
    return wrong.joinIntoString ("; ");
}

} // namespace kestralum::test
