// What the user preset folder costs an instance: construction time, the heap an instance keeps
// and the process's peak memory, for an empty folder, 5000 ordinary presets, 300 large presets
// (1 MiB, tens of thousands of rows each) and 300 hostile files. Each folder lives under its own
// home folder, made once per run; run one case per process for a clean peak figure, e.g.
// --benchmark_filter='presetFolder.*/2'.
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

namespace
{
using kestralum::KestralumAudioProcessor;
using kestralum::PresetManager;

enum Folder
{
    emptyFolder,
    ordinaryPresets, // 5000 presets as a save writes them
    largePresets,    // 300 files just under 1 MiB of PARAM rows
    hostileFiles     // 300 files of 1 MiB that are costly to check or read
};

constexpr int megabyte = 1024 * 1024;
constexpr int fileBytes = megabyte - 64;

juce::File benchRoot()
{
    // Never destroyed: the folder is removed at exit, after the statics are gone.
    static const auto* root = []
    {
        auto* dir = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                        .getNonexistentChildFile ("kestralum-preset-bench", {}));
        dir->createDirectory();
        std::atexit ([] { benchRoot().deleteRecursively(); });
        return dir;
    }();
    return *root;
}

// The text of a preset as a save writes it, with NAME where the name goes.
juce::String savedPresetTemplate()
{
    KestralumAudioProcessor processor;
    auto xml = processor.presetManager->createStateXml();
    xml->setAttribute ("preset", "NAME");
    xml->removeAttribute ("index");
    xml->removeAttribute ("dirty");
    return xml->toString();
}

juce::StringArray parameterIds()
{
    KestralumAudioProcessor processor;
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->getParameterID());
    return ids;
}

// Rows of real parameters, over and over, up to the size.
juce::String largePreset (int number, const juce::StringArray& ids)
{
    juce::MemoryOutputStream text;
    text << "<KESTRALUM version=\"1\" preset=\"Large " << number << "\">\n";
    const juce::String tail = "</KESTRALUM>\n";
    for (int row = 0;; ++row)
    {
        const auto line = "<PARAM id=\"" + ids[row % ids.size()] + "\" value=\"" + juce::String (row % 7) + "\"/>\n";
        if (text.getDataSize() + line.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8() > (size_t) fileBytes)
            break;
        text << line;
    }
    text << tail;
    return text.toUTF8();
}

// Three shapes in turn: an attribute that alternates text and references (refused by the
// reader's copy bound, after a full check), rows of unknown parameters, and one huge name.
juce::String hostileFile (int number)
{
    const juce::String head = "<KESTRALUM version=\"1\" preset=\"Hostile " + juce::String (number) + "\"";
    const juce::String tail = "</KESTRALUM>\n";
    juce::MemoryOutputStream text;
    switch (number % 3)
    {
        case 0:
            text << head << " note=\"";
            while (text.getDataSize() + 64 < (size_t) fileBytes)
                text << "a&#10;";
            text << "\">" << tail;
            break;
        case 1:
            text << head << ">";
            for (int row = 0; text.getDataSize() + 64 < (size_t) fileBytes; ++row)
                text << "<PARAM id=\"x" << row << "\" value=\"1\"/>";
            text << tail;
            break;
        default:
            text << "<KESTRALUM version=\"1\" preset=\"";
            while (text.getDataSize() + 64 < (size_t) fileBytes)
                text << "Hostile name ";
            text << "\"><PARAM id=\"formant\" value=\"1\"/>" << tail;
            break;
    }
    return text.toUTF8();
}

// Written as given: the text writer would turn each line end into two bytes.
void writeExactly (const juce::File& file, const juce::String& text)
{
    file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::File homeFor (Folder folder)
{
    static bool made[4] = {};
    const auto home = benchRoot().getChildFile ("home" + juce::String ((int) folder));
    if (! made[folder])
    {
        made[folder] = true;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto presets = PresetManager::getUserPresetFolder();
        if (folder != emptyFolder)
            presets.createDirectory();
        if (folder == ordinaryPresets)
        {
            const auto saved = savedPresetTemplate();
            for (int i = 0; i < 5000; ++i)
                presets.getChildFile ("Ordinary " + juce::String (i) + ".klpreset")
                    .replaceWithText (saved.replace ("preset=\"NAME\"", "preset=\"Ordinary " + juce::String (i) + "\""));
        }
        else if (folder == largePresets)
        {
            const auto ids = parameterIds();
            for (int i = 0; i < 300; ++i)
                writeExactly (presets.getChildFile ("Large " + juce::String (i) + ".klpreset"), largePreset (i, ids));
        }
        else if (folder == hostileFiles)
        {
            for (int i = 0; i < 300; ++i)
                writeExactly (presets.getChildFile ("Hostile " + juce::String (i) + ".klpreset"), hostileFile (i));
        }
    }
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

double heapMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / megabyte;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

// Construction of one instance. With `another` true a second instance stays alive meanwhile,
// as in a session that already holds one; otherwise each instance is the process's only one.
void constructInstance (benchmark::State& state, bool another)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    homeFor ((Folder) state.range (0));
    std::unique_ptr<KestralumAudioProcessor> kept;
    if (another)
        kept = std::make_unique<KestralumAudioProcessor>();

    double heap = 0.0;
    int userPresets = 0;
    for (auto _ : state)
    {
        const double before = heapMegabytes();
        auto processor = std::make_unique<KestralumAudioProcessor>();
        state.PauseTiming();
        heap = heapMegabytes() - before;
        userPresets = processor->presetManager->getNumPresets() - processor->presetManager->numFactoryPresets;
        processor.reset();
        state.ResumeTiming();
    }
    state.counters["heapMB"] = heap;
    state.counters["userPresets"] = userPresets;
    state.counters["peakMB"] = peakMegabytes();
}

void presetFolderFirstInstance (benchmark::State& state) { constructInstance (state, false); }
void presetFolderFurtherInstance (benchmark::State& state) { constructInstance (state, true); }

// "Rescan User Presets" with nothing changed on disk.
void presetFolderRescan (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    homeFor ((Folder) state.range (0));
    KestralumAudioProcessor processor;
    for (auto _ : state)
        processor.presetManager->rescanUserPresets();
    state.counters["peakMB"] = peakMegabytes();
}

void folders (benchmark::internal::Benchmark* b)
{
    b->ArgName ("folder")->Arg (emptyFolder)->Arg (ordinaryPresets)->Arg (largePresets)->Arg (hostileFiles);
    // The first scan of a folder reads on several threads: CPU time counts them all.
    b->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (1.0);
}

BENCHMARK (presetFolderFirstInstance)->Apply (folders);
BENCHMARK (presetFolderFurtherInstance)->Apply (folders);
BENCHMARK (presetFolderRescan)->Apply (folders);
} // namespace
