// What opening the interface settings costs with each kind of partly damaged or oversized
// settings file and each kind of damaged one (the time an editor waits for its settings when it
// opens).
#include "tests/support/DamagedSettings.h"
#include "ui/UiSettings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{
using kestralum::UiSettings;
using kestralum::test::DamagedSettingsFile;

juce::File benchHome()
{
    // Never destroyed: the folder is removed at exit, after the statics are gone.
    static const auto* home = []
    {
        auto* dir = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                        .getNonexistentChildFile ("kestralum-settings-bench", {}));
        dir->createDirectory();
        std::atexit ([] { benchHome().deleteRecursively(); });
        return dir;
    }();
    return *home;
}

// Files whose good keys are read (9), then damaged files that give the defaults (8).
const std::vector<DamagedSettingsFile>& settingsFiles()
{
    static const auto files = []
    {
        std::vector<DamagedSettingsFile> all;
        for (const auto& salvageable : kestralum::test::salvageableSettingsFiles())
            all.push_back ({ salvageable.what, DamagedSettingsFile::Kind::text, salvageable.bytes });
        for (auto& damaged : kestralum::test::damagedSettingsFiles())
            all.push_back (std::move (damaged));
        return all;
    }();
    return files;
}

void openingSettings (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    setenv ("HOME", benchHome().getFullPathName().toRawUTF8(), 1);
    const auto& file = settingsFiles()[(size_t) state.range (0)];
    const auto path = UiSettings::makeFileOptions().getDefaultFile();
    state.SetLabel (file.what);
    for (auto _ : state)
    {
        state.PauseTiming();
        path.getParentDirectory().deleteRecursively();
        file.placeAt (path);
        state.ResumeTiming();
        UiSettings settings;
        benchmark::DoNotOptimize (settings.getSkin());
    }
    path.getParentDirectory().deleteRecursively();
}
BENCHMARK (openingSettings)->DenseRange (0, 16)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
