/*
 * Tests that the standalone wrapper's own windows follow the editor's skin and language: the
 * Options popup menu, the save and load state choosers, the audio settings dialog and the
 * wrapper's alert messages. SetUp builds a StandaloneFilterWindow and selects a fake device type,
 * so the audio settings always show one known device with four channels each way, two sample rates
 * and three buffer sizes. `choose` applies a skin and a language, then runs the source bar's tick
 * directly. `closeEverything` pumps messages until menus, modal components and dialogs are gone,
 * and it must run before the window is destroyed. Pixel checks compare snapshot pixels with
 * `kSkinTable` entries through `near`, and text checks compare measured contrast ratios against
 * 4.5 for text and 3 for control graphics.
 */
#include "editor/SourceBar.h"
#include "editor/StandaloneHelpers.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/Contrast.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/Palette.h"
#include "ui/StandaloneSettings.h"
#include "ui/Translation.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// Evaluated once during static initialisation. When it is false, SetUp skips each test before any
// window is built.
const bool windowsCanOpen = test::ensureWindowManagerAtoms();

// A sound card as ALSA shows one: four channels each way named "channel 1" ... "channel 4",
// and three buffer sizes. It plays nothing.
class TestDevice : public juce::AudioIODevice
{
public:
    TestDevice() : juce::AudioIODevice ("Test Device", "Test") {}

    // Both directions report the same four names. The language test expects each channel list to
    // pair them into two rows, such as "channel 1 + 2" and "channel 3 + 4".
    juce::StringArray getOutputChannelNames() override { return names(); }
    juce::StringArray getInputChannelNames() override { return names(); }
    // These become the items of the audio settings rate box. The test finds that box because 48000
    // is one of its item ids.
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    // The test finds the buffer box by its item id 512, and it selects 64 so that the first item
    // is the one shown.
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    // Records the requested channels and falls back to 48000 Hz and 512 samples when the rate or
    // size is zero or negative, so the reported setup is always usable. It never fails, because it
    // returns an empty error string.
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        sampleRate = rate > 0.0 ? rate : 48000.0;
        bufferSize = size > 0 ? size : 512;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }

    // The callback is told the device is about to start before it is stored, and `isPlaying`
    // becomes true. No audio callback is ever issued, so nothing plays.
    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
        current = callback;
    }

    // Notifies the stored callback once and clears it, so a second `stop` does nothing.
    void stop() override
    {
        if (current != nullptr)
            current->audioDeviceStopped();
        current = nullptr;
    }

    bool isPlaying() override { return current != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    // A fixed bit depth and zero latency keep every figure derived from the device predictable.
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Built fresh on each call, so input and output names can never differ.
    static juce::StringArray names() { return { "channel 1", "channel 2", "channel 3", "channel 4" }; }

    juce::BigInteger activeInputs, activeOutputs;
    // These defaults match the fallbacks in `open`, so a device queried before opening reports the
    // same rate and size.
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* current = nullptr;
};

// A device type with a single device called "Test Device", used for both input and output.
// `createDevice` ignores the names it is given and returns a new TestDevice on each call.
class TestDeviceType : public juce::AudioIODeviceType
{
public:
    TestDeviceType() : juce::AudioIODeviceType ("Test") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Test Device" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Any non-null device counts as index 0, because there is only one.
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new TestDevice(); }
};

// Walks the desktop's components from the last index down and returns the first visible one named
// "menu". Hidden menu windows are ignored, so a dismissed menu stops counting as soon as it is
// hidden.
juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// Dismissed windows are deleted a little later: they must be gone before the wrapper whose
// device manager they show.
bool anyDialogLeft()
{
    // Visibility is not checked: a dismissed dialog still counts until it has actually been
    // deleted.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); dynamic_cast<juce::DialogWindow*> (c) != nullptr
                                                || dynamic_cast<juce::FileChooserDialogBox*> (c) != nullptr
                                                || dynamic_cast<juce::AlertWindow*> (c) != nullptr)
            return true;
    return false;
}

// Dismisses popup menus and cancels modal components, then pumps messages until no modal
// component, visible menu or dialog is left. Deletion happens asynchronously, which is why the
// pumping is needed.
void closeEverything()
{
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpMessagesUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0 && findMenuWindow() == nullptr
                                         && ! anyDialogLeft(); });
}

// A depth-first search that excludes `parent` itself. Matches are appended in pre-order, and the
// children of a match are searched as well.
template <typename T>
void collect (juce::Component& parent, std::vector<T*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
        collect (*child, found);
    }
}

// Passes a tolerance of 3 to `test::coloursNear`, which absorbs small rendering differences
// against the table's ARGB value.
bool near (juce::Colour a, juce::uint32 argb) { return test::coloursNear (a, juce::Colour (argb), 3); }

// The standalone application's window, with its wrapper, editor and a test sound card.
class StandaloneWindowsTest : public ::testing::Test
{
protected:
    // The wrapper type is set before the window is constructed, so that `isStandalone` holds once
    // the editor exists. The test device type is added only after the window has created its
    // device manager.
    void SetUp() override
    {
        if (! windowsCanOpen)
            GTEST_SKIP() << "no display";

        settings = resetInterfaceSettings();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        // The arguments are a title, a black background, no settings and no ownership of them, so
        // state file choices in these tests are not stored anywhere.
        window = std::make_unique<juce::StandaloneFilterWindow> ("KESTRALUM", juce::Colours::black, nullptr, false);
        window->setVisible (true);

        auto& devices = window->getPluginHolder()->deviceManager;
        devices.addAudioDeviceType (std::make_unique<TestDeviceType>());
        // Selecting the type opens its default device; the assertion that follows fails the test
        // if no device was opened.
        devices.setCurrentAudioDeviceType ("Test", true);
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        ASSERT_TRUE (isStandalone());
        test::pumpMessages (100); // the editor's ticks
    }

    // Windows close first, because they show the wrapper's device manager. The wrapper type is
    // then cleared, and the skin and settings are reset so the next test starts from skin 0.
    void TearDown() override
    {
        closeEverything();
        window.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        juce::Component outside;
        followStandaloneWindows (outside); // no application any more: the framework's look again
        resetInterfaceSettings();
        applySkin (0);
    }

    // A choice in the editor's settings menu, and the ticks that follow it: one at least, which
    // a loaded machine may not have run within the time pumped.
    void choose (int skin, const char* language)
    {
        // The choice is both stored in the settings and applied, mirroring what the editor's menu
        // does.
        settings->setSkin (skin);
        applySkin (skin);
        settings->setLanguage (language);
        setInterfaceLanguage (language);
        test::pumpMessages (150);
        // The tick is called directly, so it has run at least once even when the pumped time was
        // too short for a timer.
        if (auto* bar = findSourceBar (*window))
            bar->tick();
    }

    // Depth-first, the component itself included. It returns the first SourceBar found, or null
    // when the editor has none.
    static SourceBar* findSourceBar (juce::Component& component)
    {
        if (auto* bar = dynamic_cast<SourceBar*> (&component))
            return bar;
        for (auto* child : component.getChildren())
            if (auto* bar = findSourceBar (*child))
                return bar;
        return nullptr;
    }

    juce::StandalonePluginHolder& holder() { return *window->getPluginHolder(); }

    // Waits until the modal component is a DialogWindow, then pumps 100 more for its layout. It
    // returns null when the wait ends without one.
    juce::DialogWindow* openAudioSettings()
    {
        holder().showAudioSettingsDialog();
        juce::DialogWindow* dialog = nullptr;
        // The assignment inside the predicate keeps the last cast result, so `dialog` holds the
        // window once the predicate succeeds.
        test::pumpMessagesUntil ([&] { return (dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; });
        test::pumpMessages (100);
        return dialog;
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

void expectPixel (const juce::Image& image, juce::Point<int> p, int skin, int slot, const juce::String& where)
{
    // Looks up the skin's expected ARGB value for the slot. The failure message shows the actual
    // colour next to the expected one.
    const auto expected = kSkinTable[(size_t) skin][(size_t) slot];
    EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), expected))
        << where << " in skin " << skin << " at " << p.toString() << ": " << image.getPixelAt (p.x, p.y).toDisplayString (false)
        << " is not " << juce::Colour (expected).toDisplayString (false);
}

} // namespace

// The Options menu, the state choosers, the audio settings and the wrapper's messages are
// windows of their own: each wears the skin, and its texts stand out from it.
TEST_F (StandaloneWindowsTest, OptionsMenuStateChoosersAudioSettingsAndMessagesWearTheSkin)
{
    // System dialogs are not JUCE components, so they could not be snapshotted or measured.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialogs";

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        choose (skin, "en");
        const auto where = [skin] (const char* what) { return juce::String (what) + ", skin " + juce::String (skin); };

        auto* options = test::findDescendantAs<juce::TextButton> (*window, "Options");
        ASSERT_NE (options, nullptr);
        test::clickButton (*options);
        juce::Component* menu = nullptr;
        test::pumpMessagesUntil ([&] { return (menu = findMenuWindow()) != nullptr; });
        ASSERT_NE (menu, nullptr) << where ("Options menu");
        {
            // The left edge at mid-height is the menu's rim. A pixel near the top-right corner
            // lies inside the body.
            const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
            test::writeSnapshotImage (image, "options-menu-skin" + juce::String (skin));
            expectPixel (image, { 0, image.getHeight() / 2 }, skin, SkinSlot::popupOutline, where ("Options menu rim"));
            expectPixel (image, { image.getWidth() - 4, 1 }, skin, SkinSlot::panel, where ("Options menu body"));
        }
        closeEverything();

        // Runs once with the save chooser and once with the load chooser; both must wear the same
        // skin.
        for (const bool save : { true, false })
        {
            if (save)
                holder().askUserToSaveState();
            else
                holder().askUserToLoadState();
            test::pumpMessages();
            auto* chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (chooser, nullptr) << where (save ? "Save state" : "Load state");
            const auto image = chooser->createComponentSnapshot (chooser->getLocalBounds());
            test::writeSnapshotImage (image, juce::String (save ? "save" : "load") + "-state-skin" + juce::String (skin));
            expectPixel (image, { 4, image.getHeight() / 2 }, skin, SkinSlot::panel, where ("state chooser body"));
            expectPixel (image, { image.getWidth() / 2, image.getHeight() * 2 / 3 }, skin, SkinSlot::background,
                         where ("state chooser file list"));
            auto* content = chooser->getContentComponent();
            // The title band is the content's bounds inset by 6 pixels and cut to 22 pixels high,
            // converted to chooser coordinates to match the snapshot.
            const auto title = test::measureContrast (image, chooser->getLocalArea (content, content->getLocalBounds().reduced (6).withHeight (22)));
            EXPECT_GE (title.ratio, 4.5) << where ("state chooser title");
            closeEverything();
        }

        auto* settingsWindow = openAudioSettings();
        ASSERT_NE (settingsWindow, nullptr) << where ("Audio settings");
        {
            const auto image = settingsWindow->createComponentSnapshot (settingsWindow->getLocalBounds());
            test::writeSnapshotImage (image, "audio-settings-skin" + juce::String (skin));
            expectPixel (image, { 4, image.getHeight() - 4 }, skin, SkinSlot::background, where ("audio settings body"));
            std::vector<juce::Label*> labels;
            collect (*settingsWindow, labels);
            int measured = 0;
            for (auto* label : labels)
            {
                // Only shown, non-empty labels that are attached to a control are counted; these
                // are the captions of the settings rows.
                if (! label->isShowing() || label->getText().isEmpty() || label->getAttachedComponent() == nullptr)
                    continue;
                const auto font = label->getFont();
                // The text width is rounded up and increased by 2, then capped at the label's
                // width. For a label 120 wide whose text measures 57.3, the width is 60, so the
                // area measured is x = 60 to 120 within the label.
                const auto width = juce::jmin (label->getWidth(), (int) std::ceil (font.getStringWidthFloat (label->getText())) + 2);
                const auto area = settingsWindow->getLocalArea (label, label->getLocalBounds().withLeft (label->getWidth() - width));
                const auto m = test::measureContrast (image, area);
                ++measured;
                EXPECT_GE (m.ratio, 4.5) << where ("audio settings caption") << " \"" << label->getText() << "\": "
                                         << m.text.toDisplayString (false) << " on " << m.background.toDisplayString (false);
            }
            // At least 4 captions must have been measured; otherwise the loop could pass having
            // checked nothing.
            EXPECT_GE (measured, 4) << where ("audio settings captions");

            // The channel lists' tick boxes, a control's graphic: 3:1.
            std::vector<juce::ListBox*> lists;
            collect (*settingsWindow, lists);
            int tickBoxes = 0;
            for (auto* list : lists)
            {
                // Lists with no model or no rows are skipped. The measured box is a square the
                // height of one row, placed at (2, 2) in the first row.
                if (list->getModel() == nullptr || list->getModel()->getNumRows() == 0)
                    continue;
                ++tickBoxes;
                const auto box = settingsWindow->getLocalArea (list, juce::Rectangle<int> (2, 2, list->getRowHeight(), list->getRowHeight()));
                const auto m = test::measureContrast (image, box);
                EXPECT_GE (m.ratio, 3.0) << where ("audio settings tick box") << ": " << m.text.toDisplayString (false)
                                         << " on " << m.background.toDisplayString (false);
            }
            // Exactly two lists must have rows: the input channels and the output channels.
            EXPECT_EQ (tickBoxes, 2) << where ("audio settings channel lists");
        }
        closeEverything();

        // The title and text are passed through TRANS, so the box carries whatever translation is
        // active.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                TRANS ("Couldn't read from the specified file!"));
        auto* message = test::currentAlertWindow();
        ASSERT_NE (message, nullptr) << where ("wrapper message");
        {
            const auto image = message->createComponentSnapshot (message->getLocalBounds());
            // A message box's rim uses the outline slot, whereas the popup menu's rim uses
            // popupOutline.
            expectPixel (image, { 0, image.getHeight() / 2 }, skin, SkinSlot::outline, where ("wrapper message rim"));
            expectPixel (image, { image.getWidth() - 4, image.getHeight() / 2 }, skin, SkinSlot::panel, where ("wrapper message body"));
        }
        closeEverything();
    }
}

// The state choosers of the Options menu open with the keyboard in the file name field, and
// "Save current state..." proposes the last state file saved or loaded, never one refused.
TEST_F (StandaloneWindowsTest, StateChoosersTakeTheKeyboardAndNeverProposeARefusedFile)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialogs";

    // The refused file is plain text in the same folder as the state files, so the load chooser
    // can reach it.
    const auto folder = test::makeTemporaryFolder ("state-files");
    const auto refused = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (refused.replaceWithText ("just some text"));
    StandaloneSettings stateSettings (folder.getChildFile ("application.settings"));
    closeEverything();
    // The SetUp window is removed first, so that only one wrapper exists while the new one is
    // built on `stateSettings`.
    window.reset(); // one wrapper at a time
    window = std::make_unique<juce::StandaloneFilterWindow> ("KESTRALUM", juce::Colours::black, &stateSettings, false);
    window->setVisible (true);
    test::pumpMessages (100);

    // Chooses `name` in the state chooser just opened and returns the name it proposed. A
    // refused file is told in a box once the editor's tick has seen it.
    const auto choose = [&] (const juce::String& name, const juce::String& button, bool refusal = false)
    {
        // Gives the chooser opened just before this call time to appear and become modal.
        test::pumpMessages (100);
        auto* chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        EXPECT_NE (chooser, nullptr);
        if (chooser == nullptr)
            return juce::String ("(no chooser)");
        std::vector<juce::FileBrowserComponent*> browsers;
        std::vector<juce::TextEditor*> fields;
        collect (*chooser, browsers);
        collect (*chooser, fields);
        EXPECT_TRUE (browsers.size() == 1 && ! fields.empty());
        if (browsers.size() != 1 || fields.empty())
            return juce::String ("(no file browser)");
        // The name field must take the keyboard by itself; nothing in the test clicks it.
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return fields[0]->hasKeyboardFocus (false); })) << button;
        // The proposal is read before `setFileName` overwrites the field.
        const auto proposed = fields[0]->getText();
        browsers[0]->setRoot (folder);
        browsers[0]->setFileName (name);
        if (auto* ok = test::findDescendantAs<juce::TextButton> (*chooser, TRANS (button)))
            test::clickButton (*ok);
        else
            ADD_FAILURE() << "no button " << button;
        // After a refused load, the test waits for the alert window before closing everything.
        if (refusal)
        {
            EXPECT_TRUE (test::pumpMessagesUntil ([] { return test::currentAlertWindow() != nullptr; }));
        }
        closeEverything();
        return proposed;
    };

    // A first successful save makes good.state the last state file.
    holder().askUserToSaveState();
    choose ("good.state", "Save");
    ASSERT_TRUE (folder.getChildFile ("good.state").existsAsFile());

    // Two rounds check that a refused load leaves the proposal at good.state, and that it still
    // does after a first refusal.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        holder().askUserToLoadState();
        choose (refused.getFileName(), "Open", true);
        holder().askUserToSaveState();
        // An empty name and Cancel write nothing; only the proposed name is returned.
        EXPECT_EQ (choose ({}, "Cancel"), "good.state") << attempt;
    }

    // A state loaded is a sound name too.
    ASSERT_TRUE (folder.getChildFile ("good.state").copyFileTo (folder.getChildFile ("other.state")));
    // A successful load replaces the last saved name, so the next save proposes other.state.
    holder().askUserToLoadState();
    choose ("other.state", "Open");
    holder().askUserToSaveState();
    EXPECT_EQ (choose ({}, "Cancel"), "other.state");

    closeEverything();
    // The window does not own `stateSettings`, so it must be destroyed while they still exist.
    window.reset(); // before the settings it uses
}

// The audio settings write buffer sizes, sample rates and channel names without the framework's
// translation hook; they follow the interface language, and the counted word its plural rule.
TEST_F (StandaloneWindowsTest, AudioSettingsBufferSizesAndChannelNamesFollowTheLanguage)
{
    // The expected strings are UTF-8 literals, converted explicitly so that non-ASCII text
    // compares correctly.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    struct Expected
    {
        const char* language;
        std::vector<const char*> bufferSizes; // 64, 512, 1024 at 48 kHz
        std::vector<const char*> channels;
        std::vector<const char*> rates;
    };
    // Milliseconds follow from 48 kHz: 64 / 48000 is 1.33 ms, shown as 1.3, and 512 gives 10.7. In
    // Russian the plural follows the number's ending: 64 and 1024 end in 4 and take "сэмпла",
    // while 512 ends in 12 and takes "сэмплов".
    const std::vector<Expected> languages {
        { "ru", { "64 сэмпла (1.3 мс)", "512 сэмплов (10.7 мс)", "1024 сэмпла (21.3 мс)" }, { "канал 1 + 2", "канал 3 + 4" },
          { "44100 Гц", "48000 Гц" } },
        { "es", { "64 muestras (1.3 ms)", "512 muestras (10.7 ms)", "1024 muestras (21.3 ms)" }, { "canal 1 + 2", "canal 3 + 4" },
          { "44100 Hz", "48000 Hz" } },
        { "en", { "64 samples (1.3 ms)", "512 samples (10.7 ms)", "1024 samples (21.3 ms)" }, { "channel 1 + 2", "channel 3 + 4" },
          { "44100 Hz", "48000 Hz" } },
    };

    auto& devices = holder().deviceManager;
    auto setup = devices.getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    setup.bufferSize = 64;
    // An empty error string means the 48 kHz, 64-sample setup was accepted, so the items shown are
    // known.
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());

    for (const auto& expected : languages)
    {
        // Skin 0 throughout, because only the language changes here.
        choose (0, expected.language);
        auto* settingsWindow = openAudioSettings();
        ASSERT_NE (settingsWindow, nullptr) << expected.language;
        test::writeSnapshotImage (settingsWindow->createComponentSnapshot (settingsWindow->getLocalBounds()),
                                  "audio-settings-" + juce::String (expected.language));

        std::vector<juce::Label*> labels;
        collect (*settingsWindow, labels);
        // The expected texts come from `tr`, so they are the active language's translations.
        EXPECT_TRUE (std::any_of (labels.begin(), labels.end(), [] (auto* l) { return l->getText() == tr ("Feedback Loop:"); }))
            << expected.language;
        EXPECT_NE (test::findDescendantAs<juce::Button> (*settingsWindow, tr ("Mute audio input")), nullptr) << expected.language;

        std::vector<juce::ComboBox*> boxes;
        collect (*settingsWindow, boxes);
        juce::ComboBox* buffers = nullptr;
        juce::ComboBox* rates = nullptr;
        for (auto* box : boxes)
        {
            // Boxes are told apart by their item ids, which equal the values: 512 marks the buffer
            // box and 48000 the rate box.
            if (box->indexOfItemId (512) >= 0)
                buffers = box;
            if (box->indexOfItemId (48000) >= 0)
                rates = box;
        }
        ASSERT_NE (rates, nullptr) << expected.language;
        ASSERT_EQ (rates->getNumItems(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (rates->getItemText (i), utf8 (expected.rates[(size_t) i])) << expected.language;
        // The rate shown is the second item, 48000, and the buffer size shown is the first, 64, as
        // set above.
        EXPECT_EQ (rates->getText(), utf8 (expected.rates[1])) << expected.language << ": the rate shown";
        ASSERT_NE (buffers, nullptr) << expected.language;
        ASSERT_EQ (buffers->getNumItems(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (buffers->getItemText (i), utf8 (expected.bufferSizes[(size_t) i])) << expected.language;
        EXPECT_EQ (buffers->getText(), utf8 (expected.bufferSizes[0])) << expected.language << ": the size shown";

        std::vector<juce::ListBox*> lists;
        collect (*settingsWindow, lists);
        int channelLists = 0;
        for (auto* list : lists)
        {
            // A list of four channels shows two rows, so lists with any other count are not
            // channel lists.
            if (list->getModel() == nullptr || list->getModel()->getNumRows() != 2)
                continue;
            ++channelLists;
            for (int row = 0; row < 2; ++row)
                EXPECT_EQ (channelListRowText (*list, row), utf8 (expected.channels[(size_t) row])) << expected.language;
        }
        EXPECT_EQ (channelLists, 2) << expected.language << ": the input and the output channels";
        closeEverything();

        // When JUCE draws the save chooser, its title and its Cancel button must also be
        // translated.
        if (! juce::FileChooser::isPlatformDialogAvailable())
        {
            holder().askUserToSaveState();
            test::pumpMessages();
            auto* chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (chooser, nullptr) << expected.language;
            EXPECT_EQ (chooser->getName(), tr ("Save current state")) << expected.language;
            EXPECT_NE (test::findDescendantAs<juce::TextButton> (*chooser, tr ("Cancel")), nullptr) << expected.language;
            closeEverything();
        }
    }
}

} // namespace kestralum
