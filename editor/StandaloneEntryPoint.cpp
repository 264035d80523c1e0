// The standalone application's entry point: the framework's own, after the settings file that
// its wrapper reads at start has been checked. That file is read with a blocking open and an
// unguarded parser, so a damaged one would stop the application before any of ours runs.
#include "ui/SettingsFileGuard.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace kestralum
{
namespace
{
// Where the framework's standalone application keeps its settings (its own options).
juce::File standaloneSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options.getDefaultFile();
}
} // namespace
} // namespace kestralum

int main (int argc, char* argv[])
{
    kestralum::SettingsFileGuard::setAsideIfDamaged (kestralum::standaloneSettingsFile());
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
