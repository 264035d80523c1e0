#include "editor/AboutOverlay.h"
#include "editor/HeaderBar.h"
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/SourceBar.h"
#include "engine/fileio/FilePlayer.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/Contrast.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/Palette.h"
#include "ui/RotaryControl.h"
#include "ui/Translation.h"
#include "ui/WindowLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

const bool windowsCanOpen = test::ensureWindowManagerAtoms();

// The open popup menu window, if any.
juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

juce::Component* waitForMenuWindow()
{
    juce::Component* found = nullptr;
    test::pumpMessagesUntil ([&] { return (found = findMenuWindow()) != nullptr; });
    return found;
}

void closeEverything()
{
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpMessagesUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0 && findMenuWindow() == nullptr; });
}

// A point of a window (given its width and height) and the skin slot it must show.
struct Sample
{
    const char* where;
    std::function<juce::Point<int> (int w, int h)> at;
    int slot;
};

// Menus: a 1 px rim in popupOutline around a panel-coloured body.
const std::vector<Sample> menuSamples {
    { "left rim", [] (int, int h) { return juce::Point<int> (0, h / 2); }, SkinSlot::popupOutline },
    { "bottom rim", [] (int w, int h) { return juce::Point<int> (w / 2, h - 1); }, SkinSlot::popupOutline },
    { "body, right", [] (int w, int h) { return juce::Point<int> (w - 4, h / 2); }, SkinSlot::panel },
    { "body, top right", [] (int w, int) { return juce::Point<int> (w - 4, 1); }, SkinSlot::panel },
};

// Dialogs: a rim in outline around a panel-coloured body.
const std::vector<Sample> dialogSamples {
    { "left rim", [] (int, int h) { return juce::Point<int> (0, h / 2); }, SkinSlot::outline },
    { "body, right", [] (int w, int h) { return juce::Point<int> (w - 4, h / 2); }, SkinSlot::panel },
    { "body, bottom left", [] (int, int h) { return juce::Point<int> (4, h - 4); }, SkinSlot::panel },
    { "body, top right", [] (int w, int) { return juce::Point<int> (w - 4, 4); }, SkinSlot::panel },
};

void expectSkinColours (juce::Component& window, const std::vector<Sample>& samples, int skin, const juce::String& name)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds());
    test::writeSnapshotImage (image, name + "-skin" + juce::String (skin));

    for (const auto& sample : samples)
    {
        const auto p = sample.at (image.getWidth(), image.getHeight());
        const auto expected = juce::Colour (kSkinTable[(size_t) skin][(size_t) sample.slot]);
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (p.x, p.y), expected, 3))
            << name << " in skin " << skin << ", " << sample.where << " at " << p.toString() << ": "
            << image.getPixelAt (p.x, p.y).toDisplayString (false) << " is not " << expected.toDisplayString (false);
    }
}

// File dialogs: a panel-coloured body (they have no rim) around the file list.
const std::vector<Sample> fileDialogSamples {
    { "body, left", [] (int, int h) { return juce::Point<int> (4, h / 2); }, SkinSlot::panel },
    { "body, top right", [] (int w, int) { return juce::Point<int> (w - 4, 4); }, SkinSlot::panel },
    { "body, bottom left", [] (int, int h) { return juce::Point<int> (4, h - 4); }, SkinSlot::panel },
    { "file list", [] (int w, int h) { return juce::Point<int> (w / 2, h * 2 / 3); }, SkinSlot::background },
};

juce::TextEditor* findTextEditor (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            return field;
        if (auto* found = findTextEditor (*child))
            return found;
    }
    return nullptr;
}

// A short stereo take written into the folder, to open in the source bar; none on failure.
juce::File writeTake (const juce::File& folder)
{
    const auto take = folder.getChildFile ("take.wav");
    const auto tone = test::makeSine (220.0, 44100.0, 4410, 0.5f);
    return test::writeWavFile (take, test::Channels { tone, tone }, 44100.0) ? take : juce::File();
}

// Opens the file in the source bar and waits until the player holds it.
bool openAndWait (SourceBar& bar, const FilePlayer& player, const juce::File& file)
{
    return bar.openFile (file) && test::pumpMessagesUntil ([&] { return player.hasFile(); });
}

juce::FileChooserDialogBox* currentFileDialog()
{
    return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
}

class PopupWindowsTest : public PluginEditorTest
{
protected:
    void SetUp() override
    {
        PluginEditorTest::SetUp();
        editor->addToDesktop (0);
        editor->setVisible (true);
        tickEditor (*editor);
    }

    void TearDown() override
    {
        closeEverything();
        applySkin (0);
        PluginEditorTest::TearDown();
    }

    RotaryControl& firstKnob()
    {
        for (const auto& [key, control] : editor->getControlCatalogue().getControlsByKey())
            if (auto* rotary = dynamic_cast<RotaryControl*> (control); rotary != nullptr && rotary->isShowing())
                return *rotary;
        throw std::runtime_error ("no knob");
    }

    // The dialogs that ask for a text, how each opens and the name of its field.
    struct TextDialog { const char* name; std::function<void()> open; const char* field; };
    std::vector<TextDialog> textDialogs()
    {
        return { { "save preset", [this] { editor->getHeaderBar()->showSavePresetDialog(); }, "name" },
                 { "value entry", [this] { firstKnob().getKnob().showValueEntry(); }, "value" } };
    }
};

} // namespace

TEST_F (PopupWindowsTest, MenusAndDialogsWearTheSkinInEverySkin)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    auto& knob = firstKnob().getKnob();

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        applySkin (skin); // the windows take the palette as it is when they open

        knob.showContextMenu();
        auto* knobMenu = waitForMenuWindow();
        ASSERT_NE (knobMenu, nullptr);
        expectSkinColours (*knobMenu, menuSamples, skin, "knob-menu");
        closeEverything();

        editor->getSettingsMenu().show (editor.get());
        auto* settingsMenu = waitForMenuWindow();
        ASSERT_NE (settingsMenu, nullptr);
        expectSkinColours (*settingsMenu, menuSamples, skin, "settings-menu");
        closeEverything();

        knob.showValueEntry();
        auto* valueEntry = knob.getValueEntryWindow();
        ASSERT_NE (valueEntry, nullptr);
        expectSkinColours (*valueEntry, dialogSamples, skin, "value-entry");
        // The typed text sits on the panel colour in the skin's text colour.
        auto* field = valueEntry->getTextEditor ("value");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->findColour (juce::TextEditor::backgroundColourId).getARGB(), kSkinTable[(size_t) skin][SkinSlot::panel]);
        EXPECT_EQ (field->findColour (juce::TextEditor::textColourId).getARGB(), kSkinTable[(size_t) skin][SkinSlot::text]);
        closeEverything();

        editor->getSourceBar()->showMessage ("Export", "Open an audio file first.");
        auto* box = test::currentAlertWindow();
        ASSERT_NE (box, nullptr);
        expectSkinColours (*box, dialogSamples, skin, "message-box");
        EXPECT_EQ (box->findColour (juce::AlertWindow::textColourId).getARGB(), kSkinTable[(size_t) skin][SkinSlot::text]);
        closeEverything();
    }
}

TEST_F (PopupWindowsTest, WindowsThatOutliveTheEditorStillDrawAndClose)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    applySkin (3);
    auto& knob = firstKnob().getKnob();
    knob.showValueEntry();
    juce::Component::SafePointer<juce::AlertWindow> valueEntry (knob.getValueEntryWindow());
    ASSERT_NE (valueEntry, nullptr);
    editor->getSourceBar()->showMessage ("Export", "Open an audio file first.");
    juce::Component::SafePointer<juce::AlertWindow> box (test::currentAlertWindow());
    ASSERT_NE (box, nullptr);
    ASSERT_NE (box.getComponent(), valueEntry.getComponent());
    firstKnob().getKnob().showContextMenu();
    ASSERT_NE (waitForMenuWindow(), nullptr);

    // The host closes the editor. The menu closes with the next mouse move over it (none
    // comes on a virtual display); until then it, like the dialogs, still draws in the skin.
    editor.reset();
    test::pumpMessages (50);
    if (auto* menu = findMenuWindow())
        expectSkinColours (*menu, menuSamples, 3, "knob-menu-orphaned");
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (test::pumpMessagesUntil ([] { return findMenuWindow() == nullptr; }));
    ASSERT_NE (valueEntry, nullptr);
    ASSERT_NE (box, nullptr);
    expectSkinColours (*valueEntry, dialogSamples, 3, "value-entry-orphaned");
    expectSkinColours (*box, dialogSamples, 3, "message-box-orphaned");

    valueEntry->exitModalState (1);
    box->exitModalState (0);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return valueEntry == nullptr && box == nullptr; }));
}

// Where the framework draws the file dialogs itself (Linux without a system dialog), they,
// their buttons and the "File already exists" prompt follow the skin and the language.
// Dialogs that ask for a text open with the keyboard in their field and the text selected:
// typing replaces the proposal and Return takes what was typed.
TEST_F (PopupWindowsTest, TextDialogsOpenWithTheFieldFocusedAndItsTextSelected)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    for (const auto& dialog : textDialogs())
    {
        SCOPED_TRACE (dialog.name);
        dialog.open();
        auto* window = test::currentAlertWindow();
        ASSERT_NE (window, nullptr);
        auto* field = window->getTextEditor (dialog.field);
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return field->hasKeyboardFocus (false); }));
        EXPECT_GT (field->getTotalNumChars(), 0);
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getTotalNumChars()));
        closeEverything();
    }
}

// The window manager may hand the keyboard to the window below while a dialog comes up; the
// framework then still shows the field focused, but the keys go elsewhere. The dialog takes the
// keyboard back, into its field.
TEST_F (PopupWindowsTest, TextDialogsTakeTheKeyboardBackWhenItGoesElsewhereAsTheyComeUp)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    for (const auto& dialog : textDialogs())
    {
        SCOPED_TRACE (dialog.name);
        dialog.open();
        auto* window = test::currentAlertWindow();
        ASSERT_NE (window, nullptr);
        auto* field = window->getTextEditor (dialog.field);
        ASSERT_NE (field, nullptr);
        auto* below = editor->getPeer();
        auto* peer = window->getPeer();
        ASSERT_TRUE (below != nullptr && peer != nullptr);
        below->grabFocus(); // straight to the system, as a window manager does

        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return peer->isFocused() && field->hasKeyboardFocus (false); }))
            << "the system gives the keyboard to the dialog: " << peer->isFocused();
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getTotalNumChars()));
        closeEverything();
    }
}

// A message box that goes away leaves the editor below it drawn anew where it was: without a
// window manager, the system's word that this part of the window shows again does not come.
TEST_F (PopupWindowsTest, TheEditorIsDrawnAgainWhereADismissedMessageBoxWas)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    // Lies over the whole editor and notes where it is drawn.
    struct PaintProbe : juce::Component
    {
        PaintProbe() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override { painted = painted.getUnion (g.getClipBounds()); }
        juce::Rectangle<int> painted;
    } probe;
    editor->addAndMakeVisible (probe);
    probe.setBounds (editor->getLocalBounds());
    test::pumpMessages (200);

    editor->getSourceBar()->showMessage ("Load a saved state", "This file is not a saved state of KESTRALUM. Nothing was changed.");
    juce::Component::SafePointer<juce::AlertWindow> box (test::currentAlertWindow());
    ASSERT_NE (box, nullptr);
    test::pumpMessages (200);
    const auto boxArea = editor->getLocalArea (nullptr, box->getScreenBounds()).getIntersection (editor->getLocalBounds());
    ASSERT_FALSE (boxArea.isEmpty());

    probe.painted = {};
    box->exitModalState (0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return box == nullptr; }));
    test::pumpMessages (300);
    EXPECT_TRUE (probe.painted.contains (boxArea)) << "drawn again: " << probe.painted.toString() << ", the box was at "
                                                   << boxArea.toString();
    editor->removeChildComponent (&probe);
}

// About chosen from the settings menu closes with Escape at once, without a click on it first,
// wherever the keyboard focus has gone meanwhile.
TEST_F (PopupWindowsTest, EscapeClosesAboutOpenedFromTheSettingsMenu)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    editor->showSettingsMenu (editor->getHeaderBar());
    auto* menu = waitForMenuWindow();
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::upKey)); // the last item: About
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    auto* about = editor->getAboutOverlay();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return about->isVisible() && findMenuWindow() == nullptr; }));

    // As the window manager may do once the menu has gone: the keyboard is back on a button.
    auto* button = test::findDescendantAs<juce::TextButton> (*editor->getHeaderBar(), "Preset");
    ASSERT_NE (button, nullptr);
    button->grabKeyboardFocus();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return button->hasKeyboardFocus (false); }));

    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about->isVisible());
}

// Escape cancels the open and export dialogs, also while their file name field has the keyboard.
TEST (FileDialogs, EscapeCancelsTheOpenAndExportDialogs)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialog";

    auto settings = resetInterfaceSettings();
    const auto folder = test::makeTemporaryFolder ("file-dialog-keys");
    const auto input = writeTake (folder);
    ASSERT_TRUE (input.existsAsFile());

    auto processor = makeEditorProcessor (true);
    KestralumAudioProcessorEditor editor (*processor);
    auto& bar = *editor.getSourceBar();
    ASSERT_TRUE (openAndWait (bar, *processor->filePlayer, input));
    const auto exportsBefore = folder.findChildFiles (juce::File::findFiles, false).size();

    struct Dialog { const char* name; std::function<void()> open; };
    for (const auto& dialog : { Dialog { "open", [&] { bar.chooseFileToOpen(); } }, Dialog { "export", [&] { bar.exportClicked(); } } })
    {
        SCOPED_TRACE (dialog.name);
        dialog.open();
        auto* box = currentFileDialog();
        ASSERT_NE (box, nullptr);
        auto* field = findTextEditor (*box);
        ASSERT_NE (field, nullptr);
        field->grabKeyboardFocus();
        test::pumpMessagesUntil ([&] { return field->hasKeyboardFocus (false); });

        auto* peer = box->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (test::pumpMessagesUntil ([] { return currentFileDialog() == nullptr; }));
        closeEverything();
    }

    EXPECT_EQ (processor->filePlayer->getCurrentFile(), input);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), exportsBefore);
    EXPECT_FALSE (bar.isExporting());
}

// The open and export dialogs open with the keyboard in the file name field, the proposed
// name selected: what is typed is the name, in place of the proposal.
TEST (FileDialogs, OpenAndExportDialogsOpenWithTheKeyboardInTheNameField)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialog";

    auto settings = resetInterfaceSettings();
    const auto folder = test::makeTemporaryFolder ("file-dialog-focus");
    const auto input = writeTake (folder);
    ASSERT_TRUE (input.existsAsFile());

    auto processor = makeEditorProcessor (true);
    KestralumAudioProcessorEditor editor (*processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& bar = *editor.getSourceBar();
    ASSERT_TRUE (openAndWait (bar, *processor->filePlayer, input));

    struct Dialog { const char* name; std::function<void()> open; const char* proposal; };
    for (const auto& dialog : { Dialog { "open", [&] { bar.chooseFileToOpen(); }, "" },
                                Dialog { "export", [&] { bar.exportClicked(); }, "take (KESTRALUM).wav" } })
    {
        SCOPED_TRACE (dialog.name);
        dialog.open();
        auto* box = currentFileDialog();
        ASSERT_NE (box, nullptr);
        auto* field = findTextEditor (*box);
        ASSERT_NE (field, nullptr);
        auto* peer = box->getPeer();
        ASSERT_NE (peer, nullptr);
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return peer->isFocused() && field->hasKeyboardFocus (false); }));
        EXPECT_EQ (field->getText(), dialog.proposal);
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getTotalNumChars()));

        field->insertTextAtCaret ("mine.wav");
        EXPECT_EQ (field->getText(), "mine.wav");
        closeEverything();
    }
    editor.removeFromDesktop();
}

TEST (FileDialogs, OpenAndExportDialogsAndTheOverwritePromptFollowSkinAndLanguage)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialog";

    auto settings = resetInterfaceSettings();
    const auto folder = test::makeTemporaryFolder ("file-dialogs");
    const auto input = writeTake (folder);
    ASSERT_TRUE (input.existsAsFile());
    // The export dialog proposes this name; it already exists, so saving asks first.
    ASSERT_TRUE (input.copyFileTo (folder.getChildFile ("take (KESTRALUM).wav")));

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        for (const auto* language : { "en", "ru", "es" })
        {
            const auto where = juce::String ("skin ") + juce::String (skin) + ", " + language;
            settings->setSkin (skin);
            settings->setLanguage (language);
            auto processor = makeEditorProcessor (true);
            KestralumAudioProcessorEditor editor (*processor);
            auto& bar = *editor.getSourceBar();
            const auto buttonText = [] (juce::Component& window, const juce::String& english)
            { return test::findDescendantAs<juce::TextButton> (window, TRANS (english)); };

            bar.chooseFileToOpen();
            auto* open = currentFileDialog();
            ASSERT_NE (open, nullptr) << where;
            expectSkinColours (*open, fileDialogSamples, skin, "open-dialog-" + juce::String (language));
            EXPECT_EQ (open->findColour (juce::FileChooserDialogBox::titleTextColourId).getARGB(),
                       kSkinTable[(size_t) skin][SkinSlot::text]) << where;
            EXPECT_NE (buttonText (*open, "Open"), nullptr) << where;
            EXPECT_NE (buttonText (*open, "Cancel"), nullptr) << where;
            // The file name's caption keeps the margin the folder box has, its text whole.
            if (auto* field = findTextEditor (*open))
            {
                auto* browser = field->getParentComponent();
                juce::Label* caption = nullptr;
                juce::ComboBox* folderBox = nullptr;
                for (auto* child : browser->getChildren())
                {
                    if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() == field)
                        caption = label;
                    if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                        folderBox = box;
                }
                ASSERT_TRUE (caption != nullptr && folderBox != nullptr) << where;
                EXPECT_GE (caption->getX(), folderBox->getX()) << where << ": \"" << caption->getText() << "\"";
                const auto textWidth = caption->getLookAndFeel().getLabelFont (*caption).getStringWidthFloat (caption->getText());
                EXPECT_GE ((float) caption->getWidth(), textWidth) << where;
            }
            if (juce::String (language) != "en")
            {
                EXPECT_NE (TRANS ("Open"), "Open") << where;
                EXPECT_NE (TRANS ("Cancel"), "Cancel") << where;
            }
            closeEverything();

            ASSERT_TRUE (bar.openFile (input)) << where;
            ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! bar.isOpening(); })) << where;
            bar.exportClicked();
            auto* save = currentFileDialog();
            ASSERT_NE (save, nullptr) << where;
            expectSkinColours (*save, fileDialogSamples, skin, "export-dialog-" + juce::String (language));
            auto* saveButton = buttonText (*save, "Save");
            ASSERT_NE (saveButton, nullptr) << where;
            test::clickButton (*saveButton);

            auto* prompt = test::currentAlertWindow();
            ASSERT_NE (prompt, nullptr) << where << ": no prompt before replacing a file";
            expectSkinColours (*prompt, dialogSamples, skin, "overwrite-prompt-" + juce::String (language));
            EXPECT_EQ (prompt->getName(), TRANS ("File already exists")) << where;
            EXPECT_NE (buttonText (*prompt, "Overwrite"), nullptr) << where;
            if (juce::String (language) != "en")
            {
                EXPECT_NE (TRANS ("File already exists"), "File already exists") << where;
            }
            closeEverything();
        }
    }

    resetInterfaceSettings();
    applySkin (0);
}

// The file dialog's size and date columns, which the framework writes in English, are shown
// in the interface language; Russian counts bytes by its plural rule.
TEST (FileDialogs, SizeAndDateColumnsFollowTheLanguage)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const std::vector<std::tuple<const char*, juce::int64, const char*>> sizes {
        { "en", 1, "1 byte" },          { "en", 18, "18 bytes" },        { "en", 190526669, "181.7 MB" },
        { "ru", 1, "1 байт" },          { "ru", 18, "18 байт" },         { "ru", 22, "22 байта" },
        { "ru", 2048, "2.0 КБ" },       { "ru", 190526669, "181.7 МБ" }, { "ru", 5368709120, "5.0 ГБ" },
        { "es", 1, "1 byte" },          { "es", 18, "18 bytes" },        { "es", 190526669, "181.7 MB" },
    };
    for (const auto& [language, bytes, shown] : sizes)
    {
        setInterfaceLanguage (language);
        EXPECT_EQ (WindowLookAndFeel::translateFileSize (juce::File::descriptionOfSizeInBytes (bytes)), utf8 (shown))
            << language << " " << bytes;
    }

    // As the file list writes a file's time.
    const std::vector<std::tuple<const char*, int, const char*>> times {
        { "en", 11, "15 Dec '26 14:30" }, { "ru", 11, "15 дек '26 14:30" }, { "es", 11, "15 dic '26 14:30" },
        { "ru", 4, "15 мая '26 14:30" },  { "es", 4, "15 may '26 14:30" },  { "es", 0, "15 ene '26 14:30" },
    };
    for (const auto& [language, month, shown] : times)
    {
        setInterfaceLanguage (language);
        const juce::Time time (2026, month, 15, 14, 30);
        EXPECT_EQ (WindowLookAndFeel::translateFileTime (time.formatted ("%d %b '%y %H:%M")), utf8 (shown))
            << language << " " << month;
    }

    // A folder's row has no size; anything else is left as it is.
    setInterfaceLanguage ("ru");
    EXPECT_EQ (WindowLookAndFeel::translateFileSize ({}), juce::String());
    EXPECT_EQ (WindowLookAndFeel::translateFileTime ("yesterday"), "yesterday");
    setInterfaceLanguage ("en");
}

// The file dialog's title and its folder-up arrow stand out from the dialog in every skin:
// the title as text (4.5:1), the arrow as a control's graphic (3:1).
TEST (FileDialogs, TitleAndFolderUpArrowStandOutInEverySkin)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system draws its own file dialog";

    auto settings = resetInterfaceSettings();

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        auto processor = makeEditorProcessor (true);
        KestralumAudioProcessorEditor editor (*processor);
        editor.getSourceBar()->chooseFileToOpen();
        auto* dialog = currentFileDialog();
        ASSERT_NE (dialog, nullptr) << "skin " << skin;
        test::pumpMessages();

        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds());
        test::writeSnapshotImage (image, "open-dialog-title-skin" + juce::String (skin));
        auto* content = dialog->getContentComponent();
        ASSERT_NE (content, nullptr);
        const auto title = dialog->getLocalArea (content, content->getLocalBounds().reduced (6).withHeight (22));
        const auto titleContrast = test::measureContrast (image, title);
        EXPECT_GE (titleContrast.ratio, 4.5) << "skin " << skin << ": title " << titleContrast.text.toDisplayString (false)
                                             << " on " << titleContrast.background.toDisplayString (false);

        auto* up = test::findDescendantAs<juce::DrawableButton> (*dialog, "up");
        ASSERT_NE (up, nullptr) << "skin " << skin;
        const auto arrowContrast = test::measureContrast (image, dialog->getLocalArea (up, up->getLocalBounds()));
        EXPECT_GE (arrowContrast.ratio, 3.0) << "skin " << skin << ": arrow " << arrowContrast.text.toDisplayString (false)
                                             << " on " << arrowContrast.background.toDisplayString (false);
        closeEverything();
    }

    resetInterfaceSettings();
    applySkin (0);
}

} // namespace kestralum
