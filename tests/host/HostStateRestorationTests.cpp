#include "tests/host/HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

// State restoration as a plug-in validator checks it: random values through the host's
// parameters (the program among them), save, random values again, restore, and every value
// the host reads is back at once, and stays back while the host runs on. A program change
// that the host makes from its own thread reaches the host's view with the plug-in's next
// block or shortly after, so the host lets it run before it saves, as validators leave time
// between steps; nothing the plug-in reports after a restore may bring back a value from
// before it.
namespace kestralum::test
{
namespace
{
// Blocks run on another thread meanwhile, or not at all. The framework's host hands the
// processor, with the next block, every value changed since the last one; a block that
// straddled a restore would apply values from before it afterwards, which no plug-in can
// tell from automation. So this host, like most, makes its calls between blocks.
class HostStateRestoration : public HostedPlugin, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        HostedPlugin::SetUp();
        plugin->prepareToPlay (48000.0, 512);
        for (auto* parameter : plugin->getParameters())
            if (parameter->isAutomatable() && parameter != plugin->getBypassParameter()
                && ! parameter->getName (100).startsWith ("MIDI CC"))
                checked.add (parameter);
        if (GetParam())
            audio = std::thread ([this] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    buffer.clear();
                    betweenBlocks ([&] { plugin->processBlock (buffer, midi); });
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    void TearDown() override
    {
        stop.store (true);
        if (audio.joinable())
            audio.join();
        HostedPlugin::TearDown();
    }

    template <typename Call>
    void betweenBlocks (Call&& call)
    {
        const std::lock_guard<std::mutex> lock (blockLock);
        call();
    }

    // What a validator checks: every automatable parameter but bypass, the program among them.
    juce::Array<juce::AudioProcessorParameter*> checked;

private:
    std::mutex blockLock;
    std::atomic<bool> stop { false };
    std::thread audio;
};
} // namespace

TEST_P (HostStateRestoration, EveryValueIsBackRightAfterTheRestore)
{
    const auto& randomised = checked;
    ASSERT_TRUE (randomised.contains (programParameter()));

    // A validator sets every value in one go, between two blocks.
    const auto randomise = [&] (juce::Random& random) {
        betweenBlocks ([&] {
            for (auto* parameter : randomised)
                parameter->setValueNotifyingHost (random.nextFloat());
        });
    };

    // The host's message loop runs meanwhile, as it does between a validator's steps.
    const auto letThePluginReport = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); };

    juce::Random random (0x51a7e);
    juce::StringArray notRestored;
    for (int round = 0; round < 8; ++round)
    {
        randomise (random);
        letThePluginReport();
        juce::MemoryBlock state;
        betweenBlocks ([&] { plugin->getStateInformation (state); });
        // What the host shows: a value it set between two steps of a switch or a list reads
        // as the step the plug-in took, before and after.
        juce::StringArray saved;
        for (auto* parameter : randomised)
            saved.add (parameter->getCurrentValueAsText());
        const float savedProgram = programParameter()->getValue();

        randomise (random);
        betweenBlocks ([&] { plugin->setStateInformation (state.getData(), (int) state.getSize()); });

        for (const auto* when : { "at once", "after running on" })
        {
            // The program is checked as a validator checks it, within 0.1 of its value: the
            // framework's wrapper names a value between two programs by rounding but loads by
            // truncating, so a random value the host set may read as the next program's name.
            for (int i = 0; i < randomised.size(); ++i)
                if (randomised[i] == programParameter()
                        ? std::abs (randomised[i]->getValue() - savedProgram) > 0.1f
                        : randomised[i]->getCurrentValueAsText() != saved[i])
                    notRestored.add ("round " + juce::String (round) + ", " + when + ": " + randomised[i]->getName (100)
                                     + " " + randomised[i]->getCurrentValueAsText() + " instead of " + saved[i]);
            letThePluginReport();
        }
    }
    EXPECT_EQ (notRestored.size(), 0) << notRestored.joinIntoString ("\n").substring (0, 3000);
}

// A validator's strictest restoration run, one parameter at a time: it reads the value,
// sets a random one from its own thread, restores the state it saved at the start from the
// message thread and expects the value back within 0.1; the program is one of the parameters.
// Afterwards the state must read back byte for byte as saved. Repeated, as a validator's
// repeat option does, with blocks running or not.
TEST_P (HostStateRestoration, EachValueComesBackAfterARandomValueAndARestore)
{
    ASSERT_TRUE (checked.contains (programParameter()));

    juce::Random random (0x7e57);
    juce::StringArray notRestored;
    int statesDiffering = 0;
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        juce::MemoryBlock original;
        betweenBlocks ([&] { plugin->getStateInformation (original); });
        for (auto* parameter : checked)
        {
            const float before = parameter->getValue();
            const float randomValue = random.nextFloat();
            std::thread ([&] { parameter->setValue (randomValue); }).join();
            betweenBlocks ([&] { plugin->setStateInformation (original.getData(), (int) original.getSize()); });
            if (std::abs (parameter->getValue() - before) > 0.1f)
                notRestored.add ("repeat " + juce::String (repeat) + ": " + parameter->getName (100) + " "
                                 + juce::String (parameter->getValue()) + " instead of " + juce::String (before));
        }
        juce::MemoryBlock again;
        betweenBlocks ([&] { plugin->getStateInformation (again); });
        statesDiffering += again.matches (original.getData(), original.getSize()) ? 0 : 1;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    EXPECT_EQ (notRestored.size(), 0) << notRestored.joinIntoString ("\n").substring (0, 3000);
    EXPECT_EQ (statesDiffering, 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, HostStateRestoration, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "WhileProcessing" : "Idle"; });

// A program change that a validator's value leaves queued reaches the plug-in inside the
// host's next restore, right before the state is loaded. A program change the host made just
// before, at once on its own thread, leaves the plug-in's report of it waiting on the plug-in's
// message thread; a host that is slow while it hears the queued change (its listener works on
// the first value) lets that report run then and read the program about to be replaced. Nothing
// the plug-in reports then may load that program again after the restore: the state saved right
// after it is the restored one, byte for byte.
TEST_F (HostedPlugin, AProgramReadDuringTheHostsProgramChangeStaysAwayAfterTheRestore)
{
    struct SlowListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (std::this_thread::get_id() == hostThread && armed.exchange (false))
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        void parameterGestureChanged (int, bool) override {}
        const std::thread::id hostThread = std::this_thread::get_id();
        std::atomic<bool> armed { false };
    } slowHost;
    for (auto* parameter : plugin->getParameters())
        parameter->addListener (&slowHost);

    auto* program = programParameter();
    ASSERT_NE (program, nullptr);
    const int neonLead = findProgram ("Neon Lead");
    ASSERT_GE (neonLead, 0);
    juce::MemoryBlock original;
    plugin->getStateInformation (original);
    const auto restore = [&] { plugin->setStateInformation (original.getData(), (int) original.getSize()); };

    juce::Random random (0x9e11);
    int statesDiffering = 0;
    for (int round = 0; round < 10; ++round)
    {
        restore();
        runHost (20);
        const float queued = 0.05f + 0.9f * random.nextFloat();
        std::thread ([&] { program->setValue (queued); }).join();
        plugin->setCurrentProgram (neonLead);
        slowHost.armed.store (true);
        restore();
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        statesDiffering += again.matches (original.getData(), original.getSize()) ? 0 : 1;
    }
    for (auto* parameter : plugin->getParameters())
        parameter->removeListener (&slowHost);
    EXPECT_EQ (statesDiffering, 0);
}

// VST 3 values lie in 0..1, the program's too, also after restoring an edited state; choosing
// an edited program again still reloads it.
TEST_F (HostedPlugin, ProgramValueStaysInRangeAfterRestoringAnEditedState)
{
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    const int neonLead = findProgram ("Neon Lead");
    ASSERT_GE (neonLead, 0);
    plugin->setCurrentProgram (neonLead);
    runHost (200);
    juce::AudioProcessorParameter* mix = nullptr;
    for (int i = 0; i < kNumExpectedParameters; ++i)
        if (juce::String (kExpectedParameters[i].id) == "mix")
            mix = plugin->getParameters()[i];
    ASSERT_NE (mix, nullptr);
    const auto programMix = mix->getCurrentValueAsText();
    mix->setValueNotifyingHost (0.25f);
    runHost (200);
    juce::MemoryBlock edited;
    plugin->getStateInformation (edited);

    auto* program = programParameter();
    ASSERT_NE (program, nullptr);
    for (int restore = 0; restore < 3; ++restore)
    {
        plugin->setStateInformation (edited.getData(), (int) edited.getSize());
        const float atOnce = program->getValue();
        EXPECT_TRUE (atOnce >= 0.0f && atOnce <= 1.0f) << atOnce;
        runHost (400);
        const float settled = program->getValue();
        EXPECT_TRUE (settled >= 0.0f && settled <= 1.0f) << settled;
        EXPECT_EQ (mix->getCurrentValueAsText(), "25 %");
        EXPECT_EQ (parametersHostSeesWrong(), juce::String());
    }

    // Sending back the program the host was shown keeps the edits; after one more change,
    // choosing the program reloads it.
    plugin->setCurrentProgram (neonLead);
    runHost (300);
    EXPECT_EQ (mix->getCurrentValueAsText(), "25 %");
    mix->setValueNotifyingHost (0.3f);
    runHost (200);
    plugin->setCurrentProgram (neonLead);
    runHost (300);
    EXPECT_EQ (mix->getCurrentValueAsText(), programMix);
    EXPECT_EQ (parametersHostSeesWrong(), juce::String());
}

} // namespace kestralum::test
