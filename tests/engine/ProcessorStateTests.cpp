/*
 * Tests how the processor saves and restores its state, lists its programs and accepts bus
 * layouts. The saved block is an 8-byte header, holding a little-endian magic number and a
 * little-endian byte length, then one line of XML and a zero byte. A restore must round-trip every
 * parameter and reproduce identical bytes. Given damaged or odd data, it must leave values
 * untouched or clamp them. A standalone build treats its first restore specially by resetting to
 * the Init preset; later restores work normally, except that bypass is never restored on. The
 * helpers below set and read parameters in plain units and snapshot the whole parameter list for
 * comparison.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ProcessorFactory.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kestralum
{
namespace
{
using test::makeProcessorAs;

// Converts a plain value, such as -65 dB, to the parameter's normalised position before setting
// it.
void setValue (KestralumAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reads the normalised position and converts it back to plain units; a position of 0.5 on a range
// from -24 to 24 would read 0.
float getValue (KestralumAudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

std::vector<float> allNormalisedValues (KestralumAudioProcessor& p)
{
    // These normalised values are compared exactly, so any restore that touches a parameter shows
    // up as a difference.
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Values as a host reads them back: in the parameter's units, on its steps.
std::vector<float> allLegalValues (KestralumAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        // Snapping puts stepped and boolean parameters on their steps, so saved and restored
        // values compare in the units a host reads.
        values.push_back (range.snapToLegalValue (range.convertFrom0to1 (ranged->getValue())));
    }
    return values;
}

juce::MemoryBlock stateOf (KestralumAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* b = static_cast<const std::uint8_t*> (block.getData()) + offset;
    // Byte 0 is the least significant, so bytes 0x10 0x02 0x00 0x00 give 0x210, which is 528.
    return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16) | ((std::uint32_t) b[3] << 24);
}

// Each TEST_F gets a freshly constructed processor at its defaults.
class ProcessorState : public ::testing::Test
{
protected:
    KestralumAudioProcessor processor;
};
} // namespace

TEST_F (ProcessorState, BytesAreMagicLengthOneLineOfXmlAndAZero)
{
    // These two changes mark the state dirty and supply values whose text form is checked below.
    setValue (processor, "tracking", 0.6f);
    setValue (processor, "gate", -65.0f);
    const auto block = stateOf (processor);

    // More than 9 bytes means the header, the terminator and at least one byte of XML.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (readLittleEndian32 (block, 0), 0x21324356u);
    const auto length = readLittleEndian32 (block, 4);
    // The total size is the 8-byte header, plus the length it names, plus one terminating zero: a
    // length of 5000 means 5009 bytes.
    ASSERT_EQ (block.getSize(), 8u + length + 1u);
    EXPECT_EQ (static_cast<const char*> (block.getData())[8 + length], 0);

    const juce::String text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KESTRALUM");
    // Exactly four attributes, in this order; the attribute order is part of the byte-for-byte
    // output that later tests compare.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "preset");
    EXPECT_EQ (xml->getAttributeValue (1), "Init");
    EXPECT_EQ (xml->getAttributeName (2), "index");
    EXPECT_EQ (xml->getAttributeValue (2), "0");
    EXPECT_EQ (xml->getAttributeName (3), "dirty");
    // dirty reads 1 because two parameters were changed after construction.
    EXPECT_EQ (xml->getAttributeValue (3), "1");

    // There is one PARAM child per parameter, 134 in all, in getParameters order, which the loop
    // checks by index.
    ASSERT_EQ (xml->getNumChildElements(), 134);
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i++]);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), p->getParameterID());
    }
    // Values are written as doubles at full precision. The float 0.6f widens to
    // 0.6000000238418579, while whole and half values print with one decimal, as -65.0, 1.0 and
    // 0.5.
    EXPECT_EQ (xml->getChildByAttribute ("id", "tracking")->getStringAttribute ("value"), "0.6000000238418579");
    EXPECT_EQ (xml->getChildByAttribute ("id", "gate")->getStringAttribute ("value"), "-65.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getStringAttribute ("value"), "1.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "unvoiced")->getStringAttribute ("value"), "0.5");
}

TEST_F (ProcessorState, RoundTripsEveryValue)
{
    // A fixed seed makes failures reproducible; each parameter gets a random normalised value.
    std::mt19937 random (7);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
    const auto saved = allLegalValues (processor);
    const auto block = stateOf (processor);

    KestralumAudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    const auto restored = allLegalValues (other);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (restored[i], saved[i], 1.0e-5f * std::max (1.0f, std::abs (saved[i]))) << i;
    // Restoring values that differ from the preset leaves the preset marked dirty.
    EXPECT_TRUE (other.presetManager->dirty.load());
}

// A state saved, restored and saved again reads back byte for byte, however often: hosts and
// validators compare the bytes, and sessions saved again and again must not drift.
TEST_F (ProcessorState, ASavedRestoredStateSavesTheSameBytes)
{
    std::mt19937 random (11);
    std::vector<juce::MemoryBlock> starts;
    // The starting points are the defaults, three random states and four factory programs, eight
    // in all.
    starts.push_back (stateOf (processor)); // the defaults
    for (int round = 0; round < 3; ++round)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        starts.push_back (stateOf (processor));
    }
    for (const int program : { 1, 17, 60, 104 })
    {
        // setCurrentProgram loads the preset at that index, so index 104 needs at least 105
        // programs.
        processor.setCurrentProgram (program);
        starts.push_back (stateOf (processor));
    }

    int differing = 0;
    for (const auto& start : starts)
    {
        KestralumAudioProcessor other;
        auto block = start;
        // Each generation restores the previous output and saves again, and every save must match
        // the starting bytes: 8 starts times 4 generations give 32 comparisons.
        for (int generation = 0; generation < 4; ++generation)
        {
            other.setStateInformation (block.getData(), (int) block.getSize());
            block = stateOf (other);
            differing += block.matches (start.getData(), start.getSize()) ? 0 : 1;
        }
    }
    EXPECT_EQ (differing, 0);
}

TEST (ProcessorStartup, StandaloneResetsItsFirstRestoreThenRestoresNormally)
{
    // The source is a plug-in build, so its saved state carries pitchShift 5 and bypass on.
    auto source = makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    setValue (*source, "pitchShift", 5.0f);
    setValue (*source, "bypass", 1.0f);
    const auto block = stateOf (*source);

    auto standalone = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE (standalone->isStandaloneIo);
    // This change made before the first restore is also undone, which shows the first restore
    // resets everything rather than only skipping the block.
    setValue (*standalone, "formant", 3.0f);
    standalone->setStateInformation (block.getData(), (int) block.getSize());
    // The first standalone restore ignores the block, so pitchShift stays 0 instead of taking the
    // saved 5.
    EXPECT_FLOAT_EQ (getValue (*standalone, "pitchShift"), 0.0f);
    EXPECT_FLOAT_EQ (getValue (*standalone, "formant"), 0.0f);
    EXPECT_FLOAT_EQ (getValue (*standalone, "outGain"), 3.0f); // "Init"
    EXPECT_EQ (standalone->presetManager->getCurrentPresetName(), "Init");
    // The reset leaves no undo history behind.
    EXPECT_FALSE (standalone->undoManager.canUndo());

    // The second restore applies the block, with bypass as the one exception.
    standalone->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (getValue (*standalone, "pitchShift"), 5.0f);
    EXPECT_FLOAT_EQ (getValue (*standalone, "bypass"), 0.0f); // never restored bypassed

    auto plugin = makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_FALSE (plugin->isStandaloneIo);
    plugin->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (getValue (*plugin, "pitchShift"), 5.0f);
    // A plug-in build restores bypass like any other value.
    EXPECT_FLOAT_EQ (getValue (*plugin, "bypass"), 1.0f);
}

TEST (ProcessorStartup, AFirstStandaloneStartSoundsLikeEveryLaterStart)
{
    // A new user: no saved state is replayed.
    auto first = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    // With nothing replayed, the first start sits on Init at index 0 and is not dirty.
    EXPECT_EQ (first->presetManager->getCurrentPresetName(), "Init");
    EXPECT_EQ (first->presetManager->currentIndex.load(), 0);
    EXPECT_FALSE (first->presetManager->dirty.load());
    EXPECT_FLOAT_EQ (getValue (*first, "outGain"), 3.0f); // the Init preset's, not the layout default
    EXPECT_FALSE (first->undoManager.canUndo());

    // A later start: the wrapper replays the state of the last exit.
    auto source = makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    setValue (*source, "pitchShift", 5.0f);
    const auto block = stateOf (*source);
    auto later = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    later->setStateInformation (block.getData(), (int) block.getSize());
    // A standalone's first restore is replaced by Init, so a later start ends with exactly the
    // first start's normalised values.
    EXPECT_EQ (allNormalisedValues (*later), allNormalisedValues (*first));
    EXPECT_EQ (later->presetManager->getCurrentPresetName(), "Init");
    EXPECT_FALSE (later->presetManager->dirty.load());
    EXPECT_FALSE (later->undoManager.canUndo());
}

TEST (ProcessorStartup, StartupEndsAsynchronouslyOnTheMessageThread)
{
    auto standalone = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    // Right after construction startup has not ended; running the message loop for 50 ms lets the
    // queued callback set the flag.
    EXPECT_FALSE (standalone->startupEnded);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (standalone->startupEnded);
}

TEST_F (ProcessorState, BadStateChangesNothing)
{
    setValue (processor, "pitchShift", 4.0f);
    // This snapshot is what every rejected block must leave in place.
    const auto before = allNormalisedValues (processor);
    const auto good = stateOf (processor);

    // Copies the good state with its length field replaced. The value is cut to 32 bits, so -5
    // becomes 4294967291.
    const auto withLength = [&good] (std::int64_t length) {
        juce::MemoryBlock b (good);
        const auto l = (std::uint32_t) length;
        auto* bytes = static_cast<std::uint8_t*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (std::uint8_t) (l >> (8 * i));
        return b;
    };

    std::vector<juce::MemoryBlock> bad;
    // The header alone, with no XML after it.
    bad.emplace_back (good.getData(), 8);
    // Shorter than the header itself.
    bad.emplace_back (good.getData(), 3);
    {
        juce::MemoryBlock b (good);
        // Flipping every bit of the first byte breaks the magic number.
        static_cast<std::uint8_t*> (b.getData())[0] ^= 0xff;
        bad.push_back (b);
    }
    bad.push_back (withLength (0));
    bad.push_back (withLength (-5));
    bad.push_back (juce::MemoryBlock (good.getData(), good.getSize() / 2)); // truncated XML
    {
        juce::MemoryBlock other;
        // A well-formed block whose XML tag is not the processor's.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMEONEELSE"), other);
        bad.push_back (other);
    }

    for (const auto& b : bad)
    {
        // After each bad block, every normalised value must still equal the snapshot.
        processor.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (allNormalisedValues (processor), before);
    }
    // Null data, a zero size and a negative size must all be ignored.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), 0);
    processor.setStateInformation (good.getData(), -1);
    EXPECT_EQ (allNormalisedValues (processor), before);

    // An oversized length reads only what is there.
    const auto oversized = withLength (0x7fffffff);
    // The length claims far more bytes than the block holds; the restore still reads the XML that
    // is present, and pitchShift stays at 4.
    processor.setStateInformation (oversized.getData(), (int) oversized.getSize());
    EXPECT_FLOAT_EQ (getValue (processor, "pitchShift"), 4.0f);
}

TEST_F (ProcessorState, OddValuesAreClampedOrIgnored)
{
    // No version, index or dirty attribute is given, and the restore still applies.
    juce::XmlElement state ("kestralum"); // tag case does not matter
    state.setAttribute ("preset", "Init");
    const auto add = [&state] (const char* id, const char* value) {
        auto* c = state.createNewChildElement ("PARAM");
        c->setAttribute ("id", id);
        if (value != nullptr)
            c->setAttribute ("value", value);
    };
    add ("pitchShift", "abc");   // not a number: default
    add ("formant", "inf");      // infinite: left at default
    add ("character", "nan");    // not a number: default
    add ("outGain", "99");       // clamped
    add ("inputGain", nullptr);  // missing value: default
    add ("brightness", "5");
    add ("brightness", "7");     // the first one counts
    add ("bypass", "1");
    add ("bypass", "0");         // for bypass too the first one counts
    add ("noSuchParameter", "3");

    // pitchShift is moved to 5 first, so reading 0 afterwards proves the invalid entry reset it to
    // its default.
    setValue (processor, "pitchShift", 5.0f);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (getValue (processor, "pitchShift"), 0.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "formant"), 0.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "character"), 0.0f);
    // 99 is clamped to outGain's top, 12.
    EXPECT_FLOAT_EQ (getValue (processor, "outGain"), 12.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "inputGain"), 0.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "brightness"), 5.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "bypass"), 1.0f);
    EXPECT_FLOAT_EQ (getValue (processor, "tracking"), 0.4f); // absent: default
}

TEST_F (ProcessorState, SurvivesMutatedStates)
{
    setValue (processor, "pitchShift", 3.0f);
    const auto good = stateOf (processor);
    std::mt19937 random (1234);

    // Makes 1500 mutated copies of the good state. Each copy gets 1 to 8 mutations, and each
    // mutation either flips one bit, replaces a byte, or does nothing.
    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        juce::MemoryBlock b (good);
        auto* bytes = static_cast<std::uint8_t*> (b.getData());
        const int mutations = 1 + (int) (random() % 8);
        for (int m = 0; m < mutations; ++m)
        {
            const auto at = random() % b.getSize();
            switch (random() % 3)
            {
                case 0: bytes[at] ^= (std::uint8_t) (1u << (random() % 8)); break;
                case 1: bytes[at] = (std::uint8_t) random(); break;
                default: break;
            }
        }
        // One time in four, the size passed is cut to a random length below the full size.
        const auto size = (random() % 4 == 0) ? (int) (random() % b.getSize()) : (int) b.getSize();
        processor.setStateInformation (b.getData(), size);

        for (auto* parameter : processor.getParameters())
        {
            const float v = parameter->getValue();
            // Whatever the restore did, every normalised value must stay finite and within 0 to 1.
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
        }
    }

    std::vector<std::uint8_t> noise (4096);
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        for (auto& byte : noise)
            byte = (std::uint8_t) random();
        // Pure noise, up to 4095 bytes long; only that each restore returns is checked.
        processor.setStateInformation (noise.data(), (int) (random() % noise.size()));
    }
    SUCCEED();
}

TEST_F (ProcessorState, ProgramsAreThePresetList)
{
    EXPECT_GE (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Init");
    // Names for indexes outside the list are empty.
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (processor.getNumPrograms()), "");
    processor.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (getValue (processor, "outGain"), 3.0f);
    // An index past the list is ignored, and the current program stays 0.
    processor.setCurrentProgram (100000); // out of range: nothing
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (ProcessorBuses, AcceptsMonoStereoAndNoInputButOnlyStereoAsVst3)
{
    KestralumAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus.
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    // The default build accepts mono output. It rejects disabled output and surround or quad
    // layouts.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::disabled())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::quadraphonic())));

    // Hosts that declare a mono bus may still pass two channels, which the VST 3 wrapper
    // answers with silence: as a VST 3 plug-in the buses stay stereo.
    const auto vst3 = test::makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_TRUE (vst3->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (vst3->checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    // As VST 3, only stereo input or no input, each with stereo output, passes.
    EXPECT_FALSE (vst3->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (vst3->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (vst3->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
}

} // namespace kestralum
