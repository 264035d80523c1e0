/*
 * Builds the factory preset list. Each preset is a name, a category and a flat list of
 * parameter-ID and float pairs. The listed presets are added first with a placeholder category.
 * The genre presets follow, each built from an output level plus reusable value blocks (tuning
 * strength, layer setups, reverb, delay, drive, filter, chorus and LFO settings) appended in the
 * order given, with no check for duplicate IDs. A final pass matches the listed presets' names
 * against a fixed table to give them their categories.
 */
#include "presets/FactoryPresets.h"

#include "presets/FactoryValues.h"
#include "presets/ListedFactoryPresets.h"

#include <initializer_list>

namespace kestralum
{
namespace
{
// The IDs of one harmony layer, so that one block builder serves both layers.
struct LayerIds
{
    const char* on;
    const char* engine;
    const char* note;
    const char* tune;
    // Only voiceLayerBlock writes this ID and only engineLayerBlock writes harmonics, so each
    // layer builder leaves one of the two unset.
    const char* formant;
    const char* harmonics;
    const char* gain;
    const char* pan;
};

// The shared blocks in createFactoryPresets write these same IDs as literal strings instead of
// going through these tables, including laFine and lbFine, which have no field here.
const LayerIds layerA { "laOn", "laEngine", "laNote", "laTune", "laFormant", "laHarmonics", "laGain", "laPan" };
const LayerIds layerB { "lbOn", "lbEngine", "lbNote", "lbTune", "lbFormant", "lbHarmonics", "lbGain", "lbPan" };

// Writes four values in this fixed order. The wrappers below pair a stronger correction with a
// smaller retune, from 0.25 and 160 for gentle down to 1 and 4 for hard.
FactoryValueBlock tuneBlock (int root, int scale, double correction, double retune)
{
    return { { "rootNote", root }, { "scale", scale }, { "correction", correction }, { "retune", retune } };
}

FactoryValueBlock tuneGentle (int root, int scale) { return tuneBlock (root, scale, 0.25, 160); }
FactoryValueBlock tuneMedium (int root, int scale) { return tuneBlock (root, scale, 0.6, 90); }
FactoryValueBlock tuneTight (int root, int scale) { return tuneBlock (root, scale, 0.95, 25); }

// Only the hard variant adds tolCents, appended after the four tuning values, so presets built
// with the other strengths store no tolCents at all.
FactoryValueBlock tuneHard (int root, int scale)
{
    auto block = tuneBlock (root, scale, 1, 4);
    block.push_back ({ "tolCents", 45 });
    return block;
}

// Switches the layer on and sets its engine, note, tune, harmonics, gain and pan, leaving formant
// out. For example, Funk Talkbox Lead's layer B call stores Talkbox on note::Lead with tune -12,
// harmonics 0.7, gain -8 and pan 0.
FactoryValueBlock engineLayerBlock (const LayerIds& layer, int engine, int note, double tune, double harmonics,
                                    double gain, double pan)
{
    return { { layer.on, 1 },   { layer.engine, engine }, { layer.note, note }, { layer.tune, tune },
             { layer.harmonics, harmonics }, { layer.gain, gain }, { layer.pan, pan } };
}

// Same shape as engineLayerBlock, but the engine is fixed to factory::engine::Voice and formant
// takes the place of harmonics.
FactoryValueBlock voiceLayerBlock (const LayerIds& layer, int note, double tune, double formant, double gain,
                                   double pan)
{
    return { { layer.on, 1 },   { layer.engine, factory::engine::Voice }, { layer.note, note }, { layer.tune, tune },
             { layer.formant, formant }, { layer.gain, gain }, { layer.pan, pan } };
}

// Appends in block order without looking for IDs already present, so a repeated ID stays in the
// vector twice. Each ID becomes a juce::String and each value is converted to float.
void appendValues (std::vector<PresetValue>& values, const FactoryValueBlock& block)
{
    for (const auto& [id, value] : block)
        values.push_back ({ juce::String (id), static_cast<float> (value) });
}

// The categories of the listed presets; genre presets get theirs when they are added.
const std::vector<std::pair<juce::String, juce::StringArray>>& listedCategoryTable()
{
    // A function-local static, built on the first call and returned by reference afterwards, so
    // the category pass does not rebuild it for every preset. It holds 36 names across six
    // categories.
    static const std::vector<std::pair<juce::String, juce::StringArray>> table {
        { "Init", { "Init" } },
        { "Vocal Tuning",
          { "Synthetic Soul", "Crystal Voice", "Velvet Formant", "Digital Angel", "High Air Double",
            "Thick Double" } },
        { "Vocoder",
          { "Classic Vocoder Chords", "Talkbox Funk", "Night Drive Talkbox", "Future Talk", "Midnight Robot",
            "Robot Chopper" } },
        { "Synth Voices",
          { "Neon Lead", "Hyper Vocal", "Low Electro Lead", "Mouth Bass", "Deep Resonance", "Dark Machine",
            "Glass Harmonics" } },
        { "Chords & Harmonies",
          { "Cyber Choir", "Church Choir", "Gospel Stack", "Octave Stack", "Wide Choir Pad", "Sus Dreams",
            "Power Stack", "Arp Companion" } },
        { "Creative FX",
          { "Zombie", "Demon Lord", "Chipmunk", "Old Radio", "Ghost Whisper", "Alien Transmission", "Static Edge",
            "Glass Shadow" } },
    };
    return table;
}
} // namespace

// Builds a fresh vector on every call. Listed presets come first, then the genre presets in the
// order of the calls below, grouped by category.
std::vector<Preset> createFactoryPresets()
{
    using namespace factory;

    std::vector<Preset> presets;
    // The calls below add 69 genre presets and the table names 36 listed presets, 105 in all.
    // Reserve only sets capacity, so a different number of listed presets still works, at the cost
    // of a reallocation if it is larger.
    presets.reserve (105);

    auto addPreset = [&presets] (const char* name, const FactoryValueBlock& values)
    {
        Preset preset;
        preset.name = name;
        // A placeholder. The category pass at the end replaces it for every name found in
        // listedCategoryTable; a listed preset whose name is missing from the table keeps User.
        preset.category = "User";
        preset.isFactory = true;
        std::vector<PresetValue> stored;
        // The values are converted into a local vector and then moved in, so the block passed in
        // is only read.
        appendValues (stored, values);
        preset.values = std::move (stored);
        presets.push_back (std::move (preset));
    };

    // The category is set here directly. The final pass can still overwrite it, but only for a
    // name that also appears in the table.
    auto addGenrePreset = [&presets] (const char* category, const char* name, double outputLevel,
                                      std::initializer_list<FactoryValueBlock> blocks)
    {
        Preset preset;
        preset.name = name;
        preset.category = category;
        preset.isFactory = true;
        std::vector<PresetValue> stored;
        // outGain is written before any block, so the level given here always comes ahead of any
        // outGain a block might also set.
        appendValues (stored, { { "outGain", outputLevel } });
        // Blocks are appended whole and in the order listed. An ID that two blocks set appears
        // twice, with the earlier block's value first.
        for (const auto& block : blocks)
            appendValues (stored, block);
        preset.values = std::move (stored);
        presets.push_back (std::move (preset));
    };

    // Listed presets go in before any genre preset, each from its own name and value block.
    for (const auto& listed : listedFactoryPresets())
        addPreset (listed.name, listed.values);

    // Shared blocks, copied into every genre preset that names them.
    const FactoryValueBlock layersOff { { "laOn", 0 }, { "lbOn", 0 } };
    // Both layers use note::Lead with opposite fine offsets (+8 and -9), equal gain -7 and
    // mirrored pan of 0.65. Only layer B gets a formant offset, -0.4.
    const FactoryValueBlock wideDoubles { { "laOn", 1 },   { "laNote", note::Lead }, { "laFine", 8 },
                                          { "laGain", -7 }, { "laPan", -0.65 },     { "lbOn", 1 },
                                          { "lbNote", note::Lead }, { "lbFine", -9 }, { "lbFormant", -0.4 },
                                          { "lbGain", -7 }, { "lbPan", 0.65 } };
    // Sets chordType to chord::Triad along with the two layers. In Slow Bloom, the preset's own
    // chord::Add9 is stored ahead of this block's Triad, so both values end up in the list.
    const FactoryValueBlock triadStack { { "chordType", chord::Triad }, { "laOn", 1 }, { "laNote", note::Chord2 },
                                         { "laGain", -7 }, { "laPan", -0.45 }, { "lbOn", 1 },
                                         { "lbNote", note::Chord3 }, { "lbFormant", -0.5 }, { "lbGain", -8 },
                                         { "lbPan", 0.45 } };
    // The layers take opposite tune offsets (-12 and +12), each paired with a formant offset of
    // the opposite sign (+2 and -2). Layer B sits 6 lower in gain (-13 against -7).
    const FactoryValueBlock octaveLayers { { "laOn", 1 },     { "laNote", note::Lead }, { "laTune", -12 },
                                           { "laFormant", 2 }, { "laGain", -7 },        { "laPan", -0.2 },
                                           { "lbOn", 1 },     { "lbNote", note::Lead }, { "lbTune", 12 },
                                           { "lbFormant", -2 }, { "lbGain", -13 },      { "lbPan", 0.2 } };
    // Sets vocBands to 24, inside the 4..32 range that VocoderSettings gives for its band count.
    // Techno Whisper and Spirit Whisper store their own vocSource ahead of this block's
    // carrier::Buzz.
    const FactoryValueBlock buzzVocoder { { "voiceBlend", 0.1 }, { "vocMix", 1 }, { "vocSource", carrier::Buzz },
                                          { "vocBands", 24 }, { "unvoiced", 0.65 } };
    // Both layers run the Vocoder engine on the chord notes, each with unison 2, detune 10,
    // harmonics 0.8 and gain -3, panned to -0.5 and 0.5.
    const FactoryValueBlock vocoderTriad { { "chordType", chord::Triad }, { "laOn", 1 },
                                           { "laEngine", engine::Vocoder }, { "laNote", note::Chord2 },
                                           { "laHarmonics", 0.8 }, { "laUnison", 2 }, { "laDetune", 10 },
                                           { "laPan", -0.5 }, { "laGain", -3 }, { "lbOn", 1 },
                                           { "lbEngine", engine::Vocoder }, { "lbNote", note::Chord3 },
                                           { "lbHarmonics", 0.8 }, { "lbUnison", 2 }, { "lbDetune", 10 },
                                           { "lbPan", 0.5 }, { "lbGain", -3 } };
    // Two saw waves at an even oscMix of 0.5, with unison 4 and detune 20. G-Funk Whine stores its
    // own sine waves and unison 1 ahead of this block's values.
    const FactoryValueBlock sawSynth { { "voiceTrack", 1 }, { "waveA", wave::Saw }, { "waveB", wave::Saw },
                                       { "oscMix", 0.5 }, { "unison", 4 }, { "detune", 20 }, { "excite", 0.7 } };
    // Across the four reverb blocks, size rises from 0.32 to 0.97 and mix from 0.14 to 0.5, while
    // damping falls from 0.55 to 0.22.
    const FactoryValueBlock reverbSmall { { "reverbOn", 1 }, { "reverbSize", 0.32 }, { "damping", 0.55 },
                                          { "reverbMix", 0.14 } };
    const FactoryValueBlock reverbMedium { { "reverbOn", 1 }, { "reverbSize", 0.6 }, { "damping", 0.3 },
                                           { "reverbMix", 0.22 } };
    const FactoryValueBlock reverbLarge { { "reverbOn", 1 }, { "reverbSize", 0.88 }, { "damping", 0.3 },
                                          { "reverbMix", 0.34 } };
    const FactoryValueBlock reverbHuge { { "reverbOn", 1 }, { "reverbSize", 0.97 }, { "damping", 0.22 },
                                         { "reverbMix", 0.5 } };
    // All four delays are tempo-synced. Feedback rises with the division (0.08, 0.28, 0.36 and
    // 0.42 from sixteenth to quarter), and mix goes from 0.14 to 0.2.
    const FactoryValueBlock delaySlap { { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::Sixteenth },
                                        { "feedback", 0.08 }, { "delayMix", 0.14 } };
    const FactoryValueBlock delayEighth { { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::Eighth },
                                          { "feedback", 0.28 }, { "delayMix", 0.16 } };
    const FactoryValueBlock delayDotted { { "delayOn", 1 }, { "delaySync", 1 },
                                          { "delayDiv", division::EighthDotted }, { "feedback", 0.36 },
                                          { "delayMix", 0.2 } };
    const FactoryValueBlock delayQuarter { { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::Quarter },
                                           { "feedback", 0.42 }, { "delayMix", 0.2 } };
    const FactoryValueBlock toneBright { { "brightness", 3.5 }, { "presence", 2 } };
    const FactoryValueBlock toneWarm { { "brightness", -2.5 }, { "presence", 1 }, { "character", -0.2 } };
    // Compared with this block, driveHard triples the drive (15 against 5), raises driveMix from
    // 0.5 to 0.8 and lowers warmth from 0.65 to 0.4.
    const FactoryValueBlock driveWarm { { "driveOn", 1 }, { "drive", 5 }, { "warmth", 0.65 }, { "driveMix", 0.5 } };
    const FactoryValueBlock driveHard { { "driveOn", 1 }, { "drive", 15 }, { "warmth", 0.4 }, { "driveMix", 0.8 } };
    const FactoryValueBlock filterLowpass { { "filterOn", 1 }, { "filterType", filter::Low }, { "cutoff", 3400 },
                                            { "resonance", 0.12 } };
    // Also writes the global width ID as 0, the same ID that chorusWide sets to 0.8. No preset
    // below uses both blocks together.
    const FactoryValueBlock filterRadio { { "filterOn", 1 }, { "filterType", filter::Band }, { "cutoff", 1400 },
                                          { "resonance", 0.4 }, { "width", 0 } };
    const FactoryValueBlock eqAir { { "eqOn", 1 }, { "eqLow", -5 }, { "eqHigh", 3 } };
    const FactoryValueBlock chorusWide { { "chorusOn", 1 }, { "chorusRate", 0.5 }, { "chorusDepth", 0.35 },
                                         { "chorusMix", 0.3 }, { "width", 0.8 } };
    // LFO 1 with a gate shape, synced to sixteenths, drives voiceBlend with an amount of -1.
    // Electro Funk Chop stores its own eighth division ahead of this block's sixteenth.
    const FactoryValueBlock gateChop { { "lfo1Shape", lfoShape::Gate }, { "lfo1Sync", 1 },
                                       { "lfo1Div", division::Sixteenth }, { "lfo1Dest", lfoDest::VoiceBlend },
                                       { "lfo1Amount", -1 } };
    // A slow free-running sine (rate 0.18) on LFO 1 aimed at formant, with a small amount of 0.12.
    const FactoryValueBlock formantDrift { { "lfo1Shape", lfoShape::Sine }, { "lfo1Rate", 0.18 },
                                           { "lfo1Dest", lfoDest::Formant }, { "lfo1Amount", 0.12 } };

    // Genre presets: an output level, then blocks. An own block placed first
    // overrides what the later blocks set, because only the first value counts.
    const char* category = "Pop & R&B";
    // The trailing width block does not clash with anything, because none of the other blocks in
    // this preset writes width.
    addGenrePreset (category, "Pop Lead Polished", -2.6,
                    { tuneTight (root::C, scale::Major), toneBright, reverbMedium, delayEighth, layersOff,
                      { { "width", 0.4 } } });
    // The stored values hold brightness twice: 5 from the preset's own block comes first, and 3.5
    // from toneBright follows.
    addGenrePreset (category, "Pop Lead Bright", -2.8,
                    { { { "formant", 0.6 }, { "brightness", 5 } }, tuneTight (root::G, scale::Major), toneBright,
                      reverbSmall, delaySlap, layersOff });
    addGenrePreset (category, "Pop Hook Doubles", -3.8,
                    { tuneTight (root::D, scale::Major), wideDoubles, toneBright, reverbMedium, delayDotted });
    addGenrePreset (category, "Pop Stack Thirds", -1.9,
                    { tuneTight (root::F, scale::Major), triadStack, toneBright, reverbMedium, chorusWide });
    addGenrePreset (category, "R&B Silk", -1.8,
                    { tuneMedium (root::Ds, scale::NaturalMinor), toneWarm, chorusWide, reverbMedium, delayDotted,
                      layersOff });
    addGenrePreset (category, "R&B Falsetto Air", -3.1,
                    { { { "formant", 1 }, { "brightness", 4.5 } }, tuneMedium (root::Gs, scale::Major), reverbLarge,
                      delayQuarter, layersOff });
    addGenrePreset (category, "R&B Runs Natural", -4.5,
                    { tuneGentle (root::A, scale::Dorian), toneWarm, reverbSmall, layersOff });
    addGenrePreset (category, "R&B Harmony Bed", -4,
                    { tuneMedium (root::Cs, scale::NaturalMinor), triadStack, toneWarm, reverbLarge });
    addGenrePreset (category, "Neo Soul Warm", -1.8,
                    { tuneMedium (root::Fs, scale::Dorian), toneWarm, driveWarm, reverbSmall, chorusWide,
                      layersOff });
    addGenrePreset (category, "Ballad Hall", -5.1,
                    { tuneGentle (root::Ds, scale::Major), reverbLarge, toneBright, layersOff });

    category = "Hip-Hop & Trap";
    addGenrePreset (category, "Trap Hard Tune", -2.8,
                    { tuneHard (root::A, scale::NaturalMinor), { { "presence", 3 } }, reverbSmall, delaySlap,
                      layersOff });
    addGenrePreset (category, "Trap Melodic", -3.2,
                    { tuneHard (root::Fs, scale::NaturalMinor), wideDoubles, reverbMedium, delayDotted });
    addGenrePreset (category, "Trap Dark Tune", -1.8,
                    { { { "formant", -1.2 }, { "brightness", -2 } }, tuneHard (root::Cs, scale::Phrygian),
                      reverbSmall, delayEighth, layersOff });
    // The first block stores delayMix 0.32 and feedback 0.5 ahead of delayDotted's 0.2 and 0.36.
    // Width 0.9 is the only width in this preset.
    addGenrePreset (category, "Trap Ad-Libs", -3.5,
                    { { { "delayMix", 0.32 }, { "feedback", 0.5 }, { "width", 0.9 } },
                      tuneHard (root::E, scale::NaturalMinor), eqAir, delayDotted, reverbMedium, layersOff });
    addGenrePreset (category, "Trap Octave Hook", -2.8,
                    { tuneHard (root::G, scale::NaturalMinor), octaveLayers, reverbMedium });
    addGenrePreset (category, "Drill Low Voice", -2.4,
                    { { { "pitchShift", -2 }, { "formant", -1.5 } }, tuneTight (root::B, scale::Phrygian), driveHard,
                      reverbSmall, delaySlap, layersOff });
    // reverbMix 0.42 is stored ahead of reverbLarge's 0.34.
    addGenrePreset (category, "Cloud Rap Haze", -0.8,
                    { { { "reverbMix", 0.42 } }, tuneHard (root::D, scale::NaturalMinor), filterLowpass,
                      reverbLarge, delayQuarter, chorusWide, layersOff });
    // drive 22 is stored ahead of driveHard's 15.
    addGenrePreset (category, "Rage Distorted", -4.2,
                    { { { "drive", 22 }, { "presence", 4 } }, tuneHard (root::F, scale::NaturalMinor), driveHard,
                      wideDoubles, reverbSmall });
    addGenrePreset (category, "Boom Bap Rap", -5,
                    { tuneGentle (root::A, scale::NaturalMinor), driveWarm, reverbSmall, { { "presence", 2.5 } },
                      layersOff });
    addGenrePreset (category, "Rap Double Tight", -5.8,
                    { tuneGentle (root::C, scale::NaturalMinor), wideDoubles, driveWarm, reverbSmall });
    // One of the few positive output levels. Across the genre presets the levels range from -13
    // (Frozen Choir) to 6.1 (Glass Pad).
    addGenrePreset (category, "Phonk Voice", 3.4,
                    { { { "pitchShift", -5 }, { "formant", -3 } }, tuneTight (root::Cs, scale::Phrygian), driveHard,
                      filterLowpass, delaySlap, layersOff });

    category = "Electronic & Dance";
    addGenrePreset (category, "House Vocal Chop", 2.6,
                    { gateChop, tuneTight (root::A, scale::NaturalMinor), reverbMedium, delayEighth, layersOff });
    addGenrePreset (category, "Deep House Warm", -2.2,
                    { tuneTight (root::F, scale::NaturalMinor), toneWarm, driveWarm, reverbMedium, delayDotted,
                      layersOff });
    // The blend block comes after sawSynth, but sawSynth writes neither voiceBlend nor synthBlend,
    // so nothing is duplicated.
    addGenrePreset (category, "Festival Lead", 2,
                    { tuneHard (root::Fs, scale::NaturalMinor), sawSynth,
                      { { "voiceBlend", 0.6 }, { "synthBlend", 0.7 } }, reverbLarge, delayDotted, layersOff });
    addGenrePreset (category, "Future Bass Stack", -7.4,
                    { vocoderTriad, tuneHard (root::D, scale::Major), buzzVocoder, chorusWide, reverbLarge });
    addGenrePreset (category, "Hyperpop Pitch Up", -1.3,
                    { { { "pitchShift", 7 }, { "formant", 4 }, { "brightness", 5 } }, tuneHard (root::E, scale::Major),
                      reverbSmall, delaySlap, layersOff });
    addGenrePreset (category, "Hyperpop Crushed", 3.1,
                    { { { "pitchShift", 12 }, { "formant", 6 } }, tuneHard (root::B, scale::Major), driveHard,
                      wideDoubles, delaySlap });
    addGenrePreset (category, "Synthwave Vocoder", -7.8,
                    { tuneHard (root::A, scale::NaturalMinor), buzzVocoder, vocoderTriad, chorusWide, reverbLarge,
                      delayDotted });
    addGenrePreset (category, "Trance Angel", -3.5,
                    { { { "formant", 1.5 } }, tuneTight (root::Gs, scale::NaturalMinor), octaveLayers, toneBright,
                      reverbLarge, delayDotted });
    // vocSource carrier::Noise and vocEmphasis 4 come first. buzzVocoder then adds its own
    // vocSource after them.
    addGenrePreset (category, "Techno Whisper", -1.3,
                    { { { "vocSource", carrier::Noise }, { "vocEmphasis", 4 } }, tuneTight (root::C, scale::Phrygian),
                      buzzVocoder, layersOff, delayQuarter, reverbMedium });
    addGenrePreset (category, "Drum & Bass Liquid", -1.5,
                    { tuneTight (root::Ds, scale::NaturalMinor), toneBright, chorusWide, reverbLarge, delayEighth,
                      layersOff });

    category = "Funk & Disco";
    // Both layers run the Talkbox engine on the lead note; layer B is tuned -12 at gain -8.
    // voiceBlend 0 has no other value in this preset.
    addGenrePreset (category, "Funk Talkbox Lead", -7.2,
                    { { { "voiceBlend", 0 } }, tuneHard (root::E, scale::Dorian),
                      engineLayerBlock (layerA, engine::Talkbox, note::Lead, 0, 0.9, 0, 0),
                      engineLayerBlock (layerB, engine::Talkbox, note::Lead, -12, 0.7, -8, 0), driveWarm });
    addGenrePreset (category, "Talkbox Chords", -6.9,
                    { { { "voiceBlend", 0 }, { "chordType", chord::Seventh } }, tuneHard (root::A, scale::Dorian),
                      engineLayerBlock (layerA, engine::Talkbox, note::Chord2, 0, 0.85, -2, -0.4),
                      engineLayerBlock (layerB, engine::Talkbox, note::Chord3, 0, 0.85, -3, 0.4), chorusWide });
    addGenrePreset (category, "Disco Vocoder", -7.5,
                    { tuneHard (root::G, scale::Dorian), buzzVocoder, vocoderTriad, chorusWide, reverbMedium });
    // retune 0 is stored ahead of the 4 that tuneHard writes.
    addGenrePreset (category, "Robot Boogie", -0.1,
                    { { { "retune", 0 } }, tuneHard (root::C, scale::Mixolydian), buzzVocoder, gateChop, layersOff,
                      reverbSmall });
    addGenrePreset (category, "Nu Disco Strings", -2,
                    { tuneMedium (root::F, scale::Dorian), triadStack, chorusWide, reverbMedium, delayEighth });
    addGenrePreset (category, "G-Funk Whine", 0.2,
                    { { { "synthBlend", 0.55 }, { "voiceBlend", 0.75 }, { "waveA", wave::Sine },
                        { "waveB", wave::Sine }, { "octave", 1 }, { "unison", 1 }, { "glide", 120 } },
                      tuneHard (root::F, scale::Dorian), sawSynth, driveWarm, reverbSmall, layersOff });
    // Only lbOn is written for layer B. Layer A comes from engineLayerBlock, and lfo1Div Eighth
    // precedes gateChop's Sixteenth.
    addGenrePreset (category, "Electro Funk Chop", -0.3,
                    { { { "lfo1Div", division::Eighth } }, tuneHard (root::D, scale::Mixolydian), gateChop,
                      engineLayerBlock (layerA, engine::Vocoder, note::Lead, 0, 1, -2, 0), { { "lbOn", 0 } },
                      delaySlap });

    category = "Rock & Indie";
    addGenrePreset (category, "Indie Double", -5.5,
                    { tuneGentle (root::D, scale::Major), wideDoubles, reverbSmall, driveWarm });
    addGenrePreset (category, "Garage Crunch", -4.7,
                    { tuneGentle (root::E, scale::Mixolydian), driveHard, reverbSmall, delaySlap, layersOff });
    addGenrePreset (category, "Arena Rock Hall", -4.7,
                    { tuneMedium (root::A, scale::Major), wideDoubles, driveWarm, reverbLarge, delayEighth });
    addGenrePreset (category, "Shoegaze Wash", -4.5,
                    { { { "reverbMix", 0.5 } }, tuneGentle (root::B, scale::Major), chorusWide, reverbHuge,
                      delayDotted, driveWarm, layersOff });
    // drive 18 is stored ahead of driveHard's 15.
    addGenrePreset (category, "Grunge Bite", 0,
                    { { { "drive", 18 } }, tuneGentle (root::Cs, scale::NaturalMinor), driveHard, filterRadio,
                      reverbSmall, layersOff });
    addGenrePreset (category, "Emo Pop Stack", -3.2,
                    { tuneTight (root::Gs, scale::Major), octaveLayers, toneBright, reverbMedium });
    addGenrePreset (category, "Punk Radio", 5.3,
                    { tuneGentle (root::G, scale::Mixolydian), filterRadio, driveHard, layersOff });

    category = "Lo-Fi & Retro";
    addGenrePreset (category, "Lo-Fi Tape", -2.8,
                    { tuneMedium (root::C, scale::Dorian), filterLowpass, driveWarm, reverbSmall, layersOff });
    addGenrePreset (category, "Bedroom Pop", -4.1,
                    { tuneMedium (root::A, scale::Major), wideDoubles, filterLowpass, reverbMedium });
    addGenrePreset (category, "Vintage Radio Soul", -0.4,
                    { tuneGentle (root::F, scale::Major), filterRadio, driveWarm, reverbSmall, layersOff });
    addGenrePreset (category, "VHS Dream", -0.7,
                    { { { "lfo1Dest", lfoDest::PitchShift }, { "lfo1Rate", 0.7 }, { "lfo1Amount", 0.02 },
                        { "lfo1Shape", lfoShape::Sine } },
                      tuneMedium (root::E, scale::NaturalMinor), filterLowpass, chorusWide, reverbLarge, layersOff });
    addGenrePreset (category, "80s Gated Hall", -1.7,
                    { tuneMedium (root::B, scale::NaturalMinor), chorusWide, reverbLarge, delayQuarter, driveWarm,
                      layersOff });
    addGenrePreset (category, "70s Slapback", -4.5,
                    { tuneGentle (root::G, scale::Major), delaySlap, driveWarm, reverbSmall, layersOff });

    category = "Latin & Afro";
    addGenrePreset (category, "Reggaeton Tune", -3.1,
                    { tuneHard (root::Fs, scale::NaturalMinor), wideDoubles, reverbMedium, delayEighth });
    addGenrePreset (category, "Latin Pop Hook", -3.4,
                    { tuneTight (root::A, scale::HarmonicMinor), triadStack, toneBright, reverbMedium, delaySlap });
    addGenrePreset (category, "Afrobeats Lead", -2.8,
                    { tuneTight (root::Gs, scale::Major), toneBright, reverbSmall, delayDotted, layersOff });
    addGenrePreset (category, "Afro Harmony", -2.2,
                    { tuneMedium (root::Ds, scale::Major), triadStack, reverbSmall, chorusWide });
    addGenrePreset (category, "Dancehall Toast", -2.9,
                    { tuneHard (root::D, scale::NaturalMinor), { { "presence", 3 } }, delaySlap, reverbSmall,
                      layersOff });

    category = "Ambient & Textures";
    addGenrePreset (category, "Ambient Cloud", -3.9,
                    { { { "feedback", 0.3 }, { "reverbMix", 0.38 } }, tuneGentle (root::D, scale::Major), formantDrift,
                      reverbHuge, delayQuarter, chorusWide, layersOff });
    // chord::Open is stored ahead of vocoderTriad's chord::Triad.
    addGenrePreset (category, "Frozen Choir", -13,
                    { { { "chordType", chord::Open } }, tuneMedium (root::E, scale::NaturalMinor), vocoderTriad,
                      buzzVocoder, reverbHuge });
    // reverbMix 0.36 is stored ahead of reverbHuge's 0.5.
    addGenrePreset (category, "Glass Pad", 6.1,
                    { { { "reverbMix", 0.36 } }, tuneTight (root::C, scale::Lydian), sawSynth,
                      { { "synthBlend", 0.5 }, { "voiceBlend", 0.3 }, { "waveA", wave::Sine },
                        { "waveB", wave::Triangle }, { "attack", 800 }, { "release", 2000 } },
                      reverbHuge, layersOff });
    addGenrePreset (category, "Ocean Drift", -3.3,
                    { { { "lfo2Shape", lfoShape::Sine }, { "lfo2Rate", 0.09 }, { "lfo2Dest", lfoDest::Width },
                        { "lfo2Amount", 0.5 } },
                      tuneGentle (root::A, scale::Lydian), formantDrift, chorusWide, reverbLarge, delayDotted,
                      layersOff });
    addGenrePreset (category, "Dark Drone", -4.3,
                    { { { "pitchShift", -12 }, { "formant", -3 } }, tuneMedium (root::Cs, scale::Phrygian),
                      filterLowpass, reverbHuge, layersOff });
    // vocSource Noise and unvoiced 1 are stored ahead of buzzVocoder's Buzz and 0.65. vocRelease
    // 240 appears only here.
    addGenrePreset (category, "Spirit Whisper", -5.1,
                    { { { "vocSource", carrier::Noise }, { "vocRelease", 240 }, { "unvoiced", 1 } },
                      tuneGentle (root::F, scale::Dorian), buzzVocoder, layersOff, reverbHuge, delayQuarter });
    addGenrePreset (category, "Slow Bloom", -3.7,
                    { { { "chordType", chord::Add9 } }, tuneMedium (root::G, scale::Lydian), triadStack, chorusWide,
                      reverbHuge, delayDotted });

    category = "Cinematic";
    // The layers sit on chord notes under chord::Open. Layer A is tuned -12 with formant 1, gain
    // -5 and pan -0.6; layer B is tuned +12 with formant -2, gain -8 and pan 0.6.
    addGenrePreset (category, "Epic Choir", -5.7,
                    { { { "chordType", chord::Open } }, tuneMedium (root::D, scale::NaturalMinor),
                      voiceLayerBlock (layerA, note::Chord2, -12, 1, -5, -0.6),
                      voiceLayerBlock (layerB, note::Chord3, 12, -2, -8, 0.6), reverbHuge });
    // No tuning block is used, so correction 0 is the only tuning value stored, and rootNote,
    // scale and retune are absent. Layer A runs the voice engine tuned -24.
    addGenrePreset (category, "Trailer Monster", -3.6,
                    { { { "pitchShift", -12 }, { "formant", -6 }, { "character", 0.6 } },
                      voiceLayerBlock (layerA, note::Lead, -24, -3, -6, 0), { { "lbOn", 0 }, { "correction", 0 } },
                      driveHard, reverbLarge });
    // Like Trailer Monster, this preset stores correction 0 with no tuning block, and only layer A
    // is set up, through engineLayerBlock.
    addGenrePreset (category, "Sci-Fi Narrator", -1.5,
                    { { { "formant", -2 }, { "correction", 0 } },
                      engineLayerBlock (layerA, engine::Vocoder, note::Lead, 0, 0.5, -10, 0), { { "lbOn", 0 } },
                      filterRadio, delaySlap, reverbMedium });
    addGenrePreset (category, "Haunted Hall", -4.4,
                    { { { "pitchShift", -3 }, { "correction", 0 } }, formantDrift, layersOff, filterLowpass,
                      reverbHuge, delayQuarter });
    // tuneHard with scale::Chromatic, with retune 0 stored ahead of tuneHard's 4.
    addGenrePreset (category, "Android", -0.3,
                    { { { "retune", 0 }, { "character", 0.5 } }, tuneHard (root::C, scale::Chromatic), buzzVocoder,
                      layersOff, reverbSmall, delaySlap });
    // No tuning block again: correction 0 is the only tuning value, and octaveLayers supplies both
    // layers.
    addGenrePreset (category, "Titan Voice", -3.8,
                    { { { "pitchShift", -7 }, { "formant", -4 }, { "correction", 0 } }, octaveLayers, driveWarm,
                      reverbLarge });

    // Category pass: every listed preset takes the category its name is filed under.
    for (auto& preset : presets)
        for (const auto& [listedCategory, names] : listedCategoryTable())
            for (const auto& name : names)
                if (preset.name == name)
                    preset.category = listedCategory;

    // By this point every preset whose name is in the table carries that table category. If a name
    // were filed under two categories, the later table entry would win, because the loops do not
    // stop at the first match.
    return presets;
}

} // namespace kestralum
