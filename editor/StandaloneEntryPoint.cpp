// The standalone application: the framework's standalone window around the processor, with
// its settings read by us. The framework's own reading of that file opens it by name with a
// blocking open and hands it to a recursive parser, so a damaged one would stop the
// application before any of ours runs.
#include "ui/StandaloneSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kestralum
{
namespace
{
// The framework's standalone application, but for where its settings come from.
class StandaloneApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<StandaloneSettings> (StandaloneSettings::defaultFile());
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        settings = nullptr; // saves
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<StandaloneSettings> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace
} // namespace kestralum

juce::JUCEApplicationBase* juce_CreateApplication() { return new kestralum::StandaloneApplication(); }

namespace
{
char noAnswerMessage[512];

// The framework goes on without a display it could not open and fails later on a null one.
// The display it would open is tried here first, so the user gets one clear line instead. With
// DISPLAY unset the framework would try ":0", which over a remote login is someone else's
// screen: there is no display for this session then.
bool displayCanBeOpened()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        std::fprintf (stderr, "KESTRALUM: no display could be opened: DISPLAY is not set.\n");
        return false;
    }

    // A server that takes the connection but never answers would hold the opening for ever.
    std::snprintf (noAnswerMessage, sizeof noAnswerMessage,
                   "KESTRALUM: no display could be opened at DISPLAY=%s: it does not answer.\n", name);
    std::signal (SIGALRM, [] (int)
    {
        const auto written = ::write (STDERR_FILENO, noAnswerMessage, std::strlen (noAnswerMessage));
        (void) written;
        std::_Exit (1);
    });
    ::alarm (20);
    Display* display = XOpenDisplay (name);
    ::alarm (0);
    std::signal (SIGALRM, SIG_DFL);

    if (display == nullptr)
    {
        std::fprintf (stderr, "KESTRALUM: no display could be opened at DISPLAY=%s.\n", name);
        return false;
    }

    XCloseDisplay (display);
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    if (! displayCanBeOpened())
        return 1;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
