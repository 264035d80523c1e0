#include "tests/host/HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

// What the host hears after a program change it makes through the program parameter, from a
// thread that is not the plug-in's message thread (a host without the editor open): the new
// program's values, at once, and nothing that changes what the audio thread plays.
namespace kestralum::test
{
namespace
{
// The parameters a validator works through: every automatable one but bypass, the program last.
juce::Array<juce::AudioProcessorParameter*> validatorParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : plugin.getParameters())
        if (parameter->isAutomatable() && parameter != plugin.getBypassParameter())
            parameters.add (parameter);
    return parameters;
}

// Runs the host's message loop here while a validator's thread does its steps, handing the
// state calls to this thread and waiting for them, as a validator does.
void runValidator (const std::function<void (const std::function<void (std::function<void()>)>&)>& steps)
{
    std::atomic<bool> done { false };
    std::thread validator ([&] {
        const auto onMessageThread = [] (std::function<void()> call) {
            juce::WaitableEvent finished;
            juce::MessageManager::callAsync ([&] {
                call();
                finished.signal();
            });
            finished.wait();
        };
        steps (onMessageThread);
        done.store (true);
    });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    validator.join();
}
} // namespace

// A validator's random order: "Fuzz parameters" sets five random values on every parameter
// from its own thread, the program last, and "Plugin state restoration" follows at once: it
// saves the state, then for each parameter reads the host's value, sets a random one and
// restores, and expects the value back within 0.1. The program change the fuzz leaves behind
// reaches the plug-in only when the host hands its queued values over, inside that save.
TEST_F (HostedPlugin, HostKnowsAProgramsValuesWhenAValidatorRestoresRightAfterFuzzing)
{
    const auto parameters = validatorParameters (*plugin);
    ASSERT_EQ (parameters.getLast(), programParameter());

    juce::StringArray notRestored;
    for (const juce::int64 seed : { (juce::int64) 0x23a5879, (juce::int64) 0x6d39421, (juce::int64) 0x176138f })
    {
        runValidator ([&] (const auto& onMessageThread) {
            for (auto* parameter : parameters)
            {
                juce::Random random (seed); // the validator starts every parameter from the same seed
                for (int i = 0; i < 5; ++i)
                {
                    const float value = random.nextFloat();
                    parameter->setValue (value);
                    parameter->getCurrentValueAsText();
                    parameter->getText (value, 1024);
                }
            }

            juce::Random random (seed + 1);
            juce::MemoryBlock original;
            onMessageThread ([&] { plugin->getStateInformation (original); });
            for (auto* parameter : parameters)
            {
                const float originalValue = parameter->getValue();
                parameter->setValue (random.nextFloat());
                onMessageThread ([&] { plugin->setStateInformation (original.getData(), (int) original.getSize()); });
                if (std::abs (parameter->getValue() - originalValue) > 0.1f)
                    notRestored.add ("seed " + juce::String::toHexString (seed) + ": " + parameter->getName (100) + " "
                                     + juce::String (parameter->getValue()) + ", expected " + juce::String (originalValue));
            }
        });
    }
    EXPECT_EQ (notRestored.size(), 0) << notRestored.joinIntoString ("\n").substring (0, 3000);
}

// While the plug-in reports a host's program change, the audio thread plays exactly what it
// plays once the report is over: blocks processed in the middle of the report (here from the
// host's listener of the first value it hears) match, sample for sample, the same blocks of an
// instance that processed them after its report. The program mixes in a synthesizer an octave
// down, which an octave parameter read as anything but -1 would move.
TEST_F (HostedPlugin, ABlockDuringTheReportOfAProgramChangePlaysTheProgramExactly)
{
    constexpr int blockSize = 256, blocksCompared = 24;
    const auto render = [&] (juce::AudioPluginInstance& instance, bool duringReport) {
        instance.prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto fill = [&] {
            for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.3f * (float) std::sin (phase));
        };
        for (int block = 0; block < 40; ++block)
        {
            fill();
            instance.processBlock (buffer, midi);
        }

        // The host hears of the program itself first, then of the values.
        struct FirstReport : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int index, float) override
            {
                if (index != programIndex && ! heard.exchange (true) && onFirst)
                    onFirst();
            }
            void parameterGestureChanged (int, bool) override {}
            int programIndex = -1;
            std::atomic<bool> heard { false };
            std::function<void()> onFirst;
        } listener;
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == "Program")
                listener.programIndex = parameter->getParameterIndex();
        juce::AudioBuffer<float> played (2, blockSize * blocksCompared);
        const auto playCompared = [&] {
            for (int block = 0; block < blocksCompared; ++block)
            {
                fill();
                instance.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    played.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
            }
        };
        listener.onFirst = [&] {
            if (duringReport)
                playCompared();
        };
        for (auto* parameter : instance.getParameters())
            parameter->addListener (&listener);

        int mouthBass = -1;
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            if (instance.getProgramName (i) == "Mouth Bass")
                mouthBass = i;
        EXPECT_GE (mouthBass, 0);
        instance.setCurrentProgram (mouthBass);
        // At least 800 ms, for every report to arrive, and until the first has on a loaded machine.
        const auto start = juce::Time::getMillisecondCounter();
        for (auto now = start; now - start < 800u || (! listener.heard.load() && now - start < 30000u);
             now = juce::Time::getMillisecondCounter())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_TRUE (listener.heard.load());
        for (auto* parameter : instance.getParameters())
            parameter->removeListener (&listener);

        if (! duringReport)
            playCompared();
        return played;
    };

    const auto during = render (*plugin, true);
    auto reference = createInstance();
    ASSERT_NE (reference, nullptr);
    const auto after = render (*reference, false);

    int differing = 0;
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize * blocksCompared; ++i)
            if (const float d = std::abs (during.getSample (c, i) - after.getSample (c, i)); d > 0.0f)
            {
                ++differing;
                largest = std::max (largest, d);
            }
    EXPECT_GT (after.getMagnitude (0, blockSize * blocksCompared), 0.01f);
    EXPECT_EQ (differing, 0) << "largest difference " << largest;
}

} // namespace kestralum::test
