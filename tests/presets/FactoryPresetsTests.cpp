/*
 * Checks the factory preset list from createFactoryPresets against tables written here. There are
 * 105 entries: the first 36 are listed with category and stored value count in kListed, and the
 * rest are grouped by category in kGenres, in that order. Values are checked against the shared
 * parameter specs. loadedValue models loading, where the first stored value for an ID wins and an
 * unstored ID falls back to its spec default; the category and layer tests reason over it. The
 * list is built once and cached, and the last test confirms that a second build matches it field
 * by field.
 */
#include "presets/FactoryPresets.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace kestralum
{
namespace
{
const std::vector<Preset>& factoryPresets()
{
    // Built on first use and shared by every test.
    static const auto presets = createFactoryPresets();
    return presets;
}

const Preset* findPreset (const juce::String& name)
{
    // Linear search by exact name; returns nullptr when no preset matches.
    for (const auto& preset : factoryPresets())
        if (preset.name == name)
            return &preset;
    return nullptr;
}

// A loaded preset applies the first value stored for an ID; unnamed IDs return to their default.
const PresetValue* firstValue (const Preset& preset, const juce::String& id)
{
    for (const auto& value : preset.values)
        if (value.parameterId == id)
            return &value;
    return nullptr;
}

double loadedValue (const Preset& preset, const juce::String& id)
{
    // A stored value wins over the default: Frozen Choir stores chordType 8 and later 1, and this
    // returns 8.
    if (const auto* value = firstValue (preset, id))
        return value->value;
    const auto* spec = test::findParameter (id.toRawUTF8());
    // An ID unknown to the spec table yields NaN, which makes every comparison in the callers
    // false, so isOn reports off.
    return spec != nullptr ? spec->defaultValue : std::numeric_limits<double>::quiet_NaN();
}

// Switches are read against a 0.5 threshold, so a stored 0 reads off and a stored 1 reads on.
bool isOn (const Preset& preset, const juce::String& id) { return loadedValue (preset, id) > 0.5; }

// Sixteen categories; User is included so the category test can accept it as known while still
// forbidding it for factory presets.
const juce::StringArray kCategoryNames { "Init",          "Vocal Tuning",       "Pop & R&B",     "Hip-Hop & Trap",
                                         "Electronic & Dance", "Funk & Disco",  "Rock & Indie",  "Lo-Fi & Retro",
                                         "Latin & Afro",  "Ambient & Textures", "Cinematic",     "Vocoder",
                                         "Synth Voices",  "Chords & Harmonies", "Creative FX",   "User" };

// The listed presets are indices 0 to 35; genre presets fill 36 to 104.
constexpr int kNumListed = 36;

struct ListedEntry
{
    const char* name;
    const char* category;
    int valueCount;
};

// Entry i must match the preset at index i; Init is the only entry storing a single value.
const ListedEntry kListed[kNumListed] = {
    { "Init", "Init", 1 },
    { "Neon Lead", "Synth Voices", 31 },
    { "Synthetic Soul", "Vocal Tuning", 29 },
    { "Crystal Voice", "Vocal Tuning", 22 },
    { "Midnight Robot", "Vocoder", 25 },
    { "Velvet Formant", "Vocal Tuning", 23 },
    { "Cyber Choir", "Chords & Harmonies", 29 },
    { "Digital Angel", "Vocal Tuning", 27 },
    { "Dark Machine", "Synth Voices", 26 },
    { "Hyper Vocal", "Synth Voices", 22 },
    { "Future Talk", "Vocoder", 26 },
    { "Glass Harmonics", "Synth Voices", 30 },
    { "Deep Resonance", "Synth Voices", 27 },
    { "Church Choir", "Chords & Harmonies", 42 },
    { "Gospel Stack", "Chords & Harmonies", 22 },
    { "Zombie", "Creative FX", 27 },
    { "Demon Lord", "Creative FX", 20 },
    { "Chipmunk", "Creative FX", 7 },
    { "Old Radio", "Creative FX", 12 },
    { "Ghost Whisper", "Creative FX", 21 },
    { "Alien Transmission", "Creative FX", 24 },
    { "Octave Stack", "Chords & Harmonies", 18 },
    { "High Air Double", "Vocal Tuning", 17 },
    { "Thick Double", "Vocal Tuning", 19 },
    { "Classic Vocoder Chords", "Vocoder", 32 },
    { "Talkbox Funk", "Vocoder", 26 },
    { "Night Drive Talkbox", "Vocoder", 30 },
    { "Robot Chopper", "Vocoder", 25 },
    { "Mouth Bass", "Synth Voices", 25 },
    { "Glass Shadow", "Creative FX", 32 },
    { "Arp Companion", "Chords & Harmonies", 28 },
    { "Wide Choir Pad", "Chords & Harmonies", 27 },
    { "Low Electro Lead", "Synth Voices", 22 },
    { "Static Edge", "Creative FX", 19 },
    { "Sus Dreams", "Chords & Harmonies", 23 },
    { "Power Stack", "Chords & Harmonies", 18 },
};

struct GenreCategory
{
    const char* category;
    std::vector<const char*> names;
};

// Nine categories hold 10+11+10+7+7+6+5+7+6 = 69 names, which with the 36 listed gives 105; the
// genre test walks them in order from index 36.
const std::vector<GenreCategory> kGenres = {
    { "Pop & R&B",
      { "Pop Lead Polished", "Pop Lead Bright", "Pop Hook Doubles", "Pop Stack Thirds", "R&B Silk", "R&B Falsetto Air",
        "R&B Runs Natural", "R&B Harmony Bed", "Neo Soul Warm", "Ballad Hall" } },
    { "Hip-Hop & Trap",
      { "Trap Hard Tune", "Trap Melodic", "Trap Dark Tune", "Trap Ad-Libs", "Trap Octave Hook", "Drill Low Voice",
        "Cloud Rap Haze", "Rage Distorted", "Boom Bap Rap", "Rap Double Tight", "Phonk Voice" } },
    { "Electronic & Dance",
      { "House Vocal Chop", "Deep House Warm", "Festival Lead", "Future Bass Stack", "Hyperpop Pitch Up",
        "Hyperpop Crushed", "Synthwave Vocoder", "Trance Angel", "Techno Whisper", "Drum & Bass Liquid" } },
    { "Funk & Disco",
      { "Funk Talkbox Lead", "Talkbox Chords", "Disco Vocoder", "Robot Boogie", "Nu Disco Strings", "G-Funk Whine",
        "Electro Funk Chop" } },
    { "Rock & Indie",
      { "Indie Double", "Garage Crunch", "Arena Rock Hall", "Shoegaze Wash", "Grunge Bite", "Emo Pop Stack",
        "Punk Radio" } },
    { "Lo-Fi & Retro",
      { "Lo-Fi Tape", "Bedroom Pop", "Vintage Radio Soul", "VHS Dream", "80s Gated Hall", "70s Slapback" } },
    { "Latin & Afro",
      { "Reggaeton Tune", "Latin Pop Hook", "Afrobeats Lead", "Afro Harmony", "Dancehall Toast" } },
    { "Ambient & Textures",
      { "Ambient Cloud", "Frozen Choir", "Glass Pad", "Ocean Drift", "Dark Drone", "Spirit Whisper", "Slow Bloom" } },
    { "Cinematic",
      { "Epic Choir", "Trailer Monster", "Sci-Fi Narrator", "Haunted Hall", "Android", "Titan Voice" } },
};

// Sums stored entries over indices first to last minus one, counting duplicates.
int countValues (int first, int last)
{
    int count = 0;
    for (int i = first; i < last; ++i)
        count += (int) factoryPresets()[(size_t) i].values.size();
    return count;
}
} // namespace

TEST (FactoryPresets, ListHas105FactoryEntriesWithDistinctNames)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 105u);

    std::set<juce::String> names;
    for (const auto& preset : presets)
    {
        EXPECT_TRUE (names.insert (preset.name).second) << "duplicate name " << preset.name;
        EXPECT_TRUE (preset.isFactory) << preset.name;
        // Factory presets are not backed by a file, so each holds a default-constructed
        // juce::File.
        EXPECT_EQ (preset.file, juce::File()) << preset.name;
        EXPECT_FALSE (preset.values.empty()) << preset.name;
    }
}

TEST (FactoryPresets, InitStoresOnlyTheOutputLevel)
{
    const auto& init = factoryPresets().front();
    EXPECT_EQ (init.name, "Init");
    EXPECT_EQ (init.category, "Init");
    ASSERT_EQ (init.values.size(), 1u);
    EXPECT_EQ (init.values[0].parameterId, "outGain");
    EXPECT_FLOAT_EQ (init.values[0].value, 3.0f);
}

TEST (FactoryPresets, EveryValueNamesAParameterAndLiesInRangeOnItsStep)
{
    for (const auto& preset : factoryPresets())
    {
        for (const auto& value : preset.values)
        {
            const auto* spec = test::findParameter (value.parameterId.toRawUTF8());
            ASSERT_NE (spec, nullptr) << preset.name << ": unknown ID " << value.parameterId;
            // Bypass is excluded from every preset's stored values.
            EXPECT_NE (value.parameterId, "bypass") << preset.name;

            const double v = value.value;
            EXPECT_GE (v, spec->minimum) << preset.name << " " << value.parameterId;
            EXPECT_LE (v, spec->maximum) << preset.name << " " << value.parameterId;
            // Stepped values must sit on their grid: with minimum 0 and step 0.5, a value of 1.25
            // gives 2.5 steps and fails, while 1.5 gives 3 and passes; the 1e-3 tolerance absorbs
            // float rounding.
            if (spec->step > 0)
            {
                const double steps = (v - spec->minimum) / spec->step;
                EXPECT_NEAR (steps, std::round (steps), 1e-3)
                    << preset.name << " " << value.parameterId << " = " << v << " is off its step";
            }
        }
    }
}

TEST (FactoryPresets, ListedPresetsKeepTheirIndexCategoryAndValueCount)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 105u);
    for (int i = 0; i < kNumListed; ++i)
    {
        const auto& preset = presets[(size_t) i];
        EXPECT_EQ (preset.name, kListed[i].name) << "index " << i;
        EXPECT_EQ (preset.category, kListed[i].category) << preset.name;
        EXPECT_EQ ((int) preset.values.size(), kListed[i].valueCount) << preset.name;
        ASSERT_FALSE (preset.values.empty());
        // Every listed preset, Init included, stores outGain first.
        EXPECT_EQ (preset.values.front().parameterId, "outGain") << preset.name;
    }
}

TEST (FactoryPresets, GenrePresetsKeepTheirIndexCategoryAndLeadWithTheOutputLevel)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 105u);
    size_t index = kNumListed;
    for (const auto& genre : kGenres)
    {
        for (const auto* name : genre.names)
        {
            // Stops before indexing past the end if kGenres names more presets than the list
            // holds.
            ASSERT_LT (index, presets.size());
            const auto& preset = presets[index++];
            EXPECT_EQ (preset.name, name);
            EXPECT_EQ (preset.category, genre.category) << name;
            ASSERT_FALSE (preset.values.empty());
            EXPECT_EQ (preset.values.front().parameterId, "outGain") << name;
            // Genre output levels must lie between -13 and 6.1; the checks after the loop pin
            // those ends to Frozen Choir and Glass Pad, so neither bound can be tightened without
            // failing.
            EXPECT_GE (preset.values.front().value, -13.0f) << name;
            EXPECT_LE (preset.values.front().value, 6.1f) << name;
        }
    }
    // The walk must end exactly at the list size, so every genre index is accounted for.
    EXPECT_EQ (index, presets.size());
    EXPECT_FLOAT_EQ (findPreset ("Frozen Choir")->values.front().value, -13.0f);
    EXPECT_FLOAT_EQ (findPreset ("Glass Pad")->values.front().value, 6.1f);
}

TEST (FactoryPresets, StoredValueCountsAddUp)
{
    ASSERT_EQ (factoryPresets().size(), 105u);
    // 854 listed plus 1647 genre values make the 2501 total, so a value moved from one half to the
    // other still shows in the split counts.
    EXPECT_EQ (countValues (0, kNumListed), 854);
    EXPECT_EQ (countValues (kNumListed, 105), 1647);
    EXPECT_EQ (countValues (0, 105), 2501);
}

TEST (FactoryPresets, FirstStoredValueOfAnIdIsTheOneThatLoads)
{
    // Each case names a preset that stores an ID twice (or, with NaN, once), the value loadedValue
    // must pick, and the later duplicate.
    struct Case
    {
        const char* preset;
        const char* id;
        double loaded;
        double shadowed; // the later value that must not load; NaN when there is none
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "Pop Lead Bright", "brightness", 5, 3.5 },
        { "Electro Funk Chop", "lfo1Div", 5, 2 },
        { "Frozen Choir", "chordType", 8, 1 },
        { "Epic Choir", "chordType", 8, none },
        { "Glass Pad", "waveA", 2, 0 },
        { "Glass Pad", "waveB", 2, 1 },
        { "Glass Pad", "reverbMix", 0.36, 0.5 },
    };

    for (const auto& c : cases)
    {
        const auto* preset = findPreset (c.preset);
        ASSERT_NE (preset, nullptr) << c.preset;
        EXPECT_FLOAT_EQ ((float) loadedValue (*preset, c.id), (float) c.loaded) << c.preset << " " << c.id;

        std::vector<float> stored;
        for (const auto& value : preset->values)
            if (value.parameterId == c.id)
                stored.push_back (value.value);
        // NaN marks a single-entry case, where exactly one stored value must exist.
        if (std::isnan (c.shadowed))
        {
            EXPECT_EQ (stored.size(), 1u) << c.preset << " " << c.id;
        }
        else
        {
            ASSERT_EQ (stored.size(), 2u) << c.preset << " " << c.id;
            EXPECT_FLOAT_EQ (stored[1], (float) c.shadowed) << c.preset << " " << c.id;
        }
    }
}

TEST (FactoryPresets, CategoriesAreKnownAndNoneIsLeftUser)
{
    std::map<juce::String, int> perCategory;
    for (const auto& preset : factoryPresets())
    {
        EXPECT_TRUE (kCategoryNames.contains (preset.category)) << preset.name << ": " << preset.category;
        // No factory preset may claim User, even though the check above accepts it as a known
        // name.
        EXPECT_NE (preset.category, "User") << preset.name;
        ++perCategory[preset.category];
    }
    // The factory list fills every category except "User".
    for (const auto& category : kCategoryNames)
        if (category != "User")
        {
            // operator[] inserts a zero count for a category no preset used, so an unfilled
            // category fails here instead of being skipped.
            EXPECT_GT (perCategory[category], 0) << category;
        }
}

TEST (FactoryPresets, ListedPresetsNameEachParameterOnce)
{
    for (int i = 0; i < kNumListed; ++i)
    {
        const auto& preset = factoryPresets()[(size_t) i];
        std::set<juce::String> ids;
        for (const auto& value : preset.values)
            EXPECT_TRUE (ids.insert (value.parameterId).second) << preset.name << " repeats " << value.parameterId;
    }
}

// A layer switched on to a chord tone sings nothing without held keys unless a chord type is set.
TEST (FactoryPresets, LayersSwitchedOnHaveANoteWithoutHeldKeys)
{
    for (const auto& preset : factoryPresets())
    {
        // chordType at 1 or above counts as set, including when the preset leaves it at its spec
        // default.
        const bool chordSet = loadedValue (preset, "chordType") >= 1;
        for (const auto* layer : { "la", "lb" })
        {
            const juce::String prefix (layer);
            // Only layers the preset itself stores an On value for are checked; a layer left at
            // its default is skipped.
            if (firstValue (preset, prefix + "On") == nullptr || ! isOn (preset, prefix + "On"))
                continue;
            const int note = (int) loadedValue (preset, prefix + "Note");
            // Note values 1 and 2 are the chord tones this rule is about.
            const bool chordTone = note == 1 || note == 2;
            EXPECT_TRUE (! chordTone || chordSet) << preset.name << ": layer " << layer << " has no chord tone";
        }
    }
}

TEST (FactoryPresets, ListedPresetsSoundLikeTheirCategory)
{
    // True when either layer is on and uses one of the two engine numbers; passing the same number
    // twice checks a single engine.
    const auto layerEngineOn = [] (const Preset& p, int engineA, int engineB)
    {
        for (const auto* layer : { "la", "lb" })
        {
            const juce::String prefix (layer);
            const int engine = (int) loadedValue (p, prefix + "Engine");
            if (isOn (p, prefix + "On") && (engine == engineA || engine == engineB))
                return true;
        }
        return false;
    };

    // Index 0 is Init, which has no category rule, so the loop starts at 1.
    for (int i = 1; i < kNumListed; ++i)
    {
        const auto& p = factoryPresets()[(size_t) i];
        const juce::String category (kListed[i].category);
        if (category == "Vocal Tuning")
        {
            // The corrected voice itself is the sound.
            EXPECT_GT (loadedValue (p, "correction"), 0) << p.name;
            EXPECT_GE (loadedValue (p, "voiceBlend"), 0.5) << p.name;
            EXPECT_LT (loadedValue (p, "vocMix"), 0.5) << p.name;
        }
        else if (category == "Vocoder")
        {
            EXPECT_TRUE (loadedValue (p, "vocMix") >= 0.5 || layerEngineOn (p, 1, 2)) << p.name;
        }
        else if (category == "Synth Voices")
        {
            EXPECT_TRUE ((isOn (p, "voiceTrack") && loadedValue (p, "synthBlend") > 0) || layerEngineOn (p, 3, 3))
                << p.name;
        }
        else if (category == "Chords & Harmonies")
        {
            EXPECT_TRUE (isOn (p, "laOn") && isOn (p, "lbOn")) << p.name;
        }
        else if (category == "Creative FX")
        {
            // An LFO counts as moving only with a destination above 0 and a non-zero amount.
            const bool lfoMoves = (loadedValue (p, "lfo1Dest") > 0 && loadedValue (p, "lfo1Amount") != 0)
                                  || (loadedValue (p, "lfo2Dest") > 0 && loadedValue (p, "lfo2Amount") != 0);
            // Any one of these marks the preset as processed: pitch shift, a formant of at least
            // 1.5 either way, vocoder mix, the filter, or a moving LFO.
            EXPECT_TRUE (loadedValue (p, "pitchShift") != 0 || std::abs (loadedValue (p, "formant")) >= 1.5
                         || loadedValue (p, "vocMix") > 0 || isOn (p, "filterOn") || lfoMoves)
                << p.name;
        }
    }
}

TEST (FactoryPresets, EveryCallBuildsTheSameList)
{
    const auto again = createFactoryPresets();
    const auto& first = factoryPresets();
    ASSERT_EQ (again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (again[i].name, first[i].name);
        EXPECT_EQ (again[i].category, first[i].category);
        ASSERT_EQ (again[i].values.size(), first[i].values.size()) << first[i].name;
        for (size_t k = 0; k < first[i].values.size(); ++k)
        {
            EXPECT_EQ (again[i].values[k].parameterId, first[i].values[k].parameterId);
            // Values are compared exactly, so each call must produce identical numbers.
            EXPECT_EQ (again[i].values[k].value, first[i].values[k].value);
        }
    }
}

} // namespace kestralum
