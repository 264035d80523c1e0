/*
 * Checks the editor's shell: its default and constrained sizes over a 1440 x 900 design canvas,
 * when the canvas backdrop image is rendered again, rebuilds after a skin or language change, key
 * and file-drop handling for plug-in and standalone processors, the bypass and drop outlines, and
 * the layout of the glass panels. EditorShellTest sets skin 0, English and a visible preset panel
 * before each test. Afterwards it restores the skin, the language and the global showFocusFrames
 * flag, since all of these reach every editor. Tests advance the editor by calling timerCallback
 * directly, so each tick is counted exactly and no message loop is needed.
 */
#include "editor/HeaderBar.h"
#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ProcessorFactory.h"
#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"


#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestralum
{
namespace
{

using Editor = KestralumAudioProcessorEditor;

// Only tests that need a desktop peer assert on this value.
const bool windowManagerAtomsReady = test::ensureWindowManagerAtoms();

// Compares red, green and blue each within the tolerance; alpha is ignored.
bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class EditorShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared settings are kept so a test can change the skin or preset panel before it
        // builds an editor.
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        settings->setPresetPanelVisible (true);
        showFocusFrames = false;
    }

    void TearDown() override
    {
        // The applied skin and language are reset, not only the settings, so a change made by one
        // test cannot reach the next.
        applySkin (0);
        setInterfaceLanguage ("en");
        showFocusFrames = false;
    }

    // The standalone application's processor has its file player; a plug-in's has none.
    static std::unique_ptr<KestralumAudioProcessor> makeProcessor (bool standalone)
    {
        return test::makeProcessorAs (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                 : juce::AudioProcessor::wrapperType_VST3,
                                      standalone);
    }

    // Calls timerCallback synchronously count times.
    static void tick (Editor& editor, int count)
    {
        for (int i = 0; i < count; ++i)
            editor.timerCallback();
    }

    std::shared_ptr<UiSettings> settings;
};

//==============================================================================
TEST_F (EditorShellTest, OpensAtDefaultSizeWithinLimitsAndRatio)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);

    // 1296 x 810 is the 1440 x 900 canvas at 0.9, the same scale as the canvas transform checked
    // below.
    EXPECT_EQ (editor.getWidth(), 1296);
    EXPECT_EQ (editor.getHeight(), 810);
    EXPECT_TRUE (editor.isResizable());

    // The canvas is the whole design surface, scaled to the window.
    EXPECT_EQ (editor.getCanvas().getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));
    EXPECT_NEAR (editor.getCanvas().getTransform().mat00, 0.9f, 1.0e-6f);

    // From the smallest size the menu lists (75 %) to 200 %, and no larger than the screen's work area.
    editor.setBoundsConstrained ({ 0, 0, 500, 300 });
    // 500 x 300 is raised to 1080 x 675, which is 1440 x 900 times 0.75.
    EXPECT_EQ (editor.getWidth(), 1080);
    EXPECT_EQ (editor.getHeight(), 675);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    editor.setBoundsConstrained ({ 0, 0, 5000, 3000 });
    // The upper bound is the smaller of 2880 (twice 1440) and the work area; the width may come
    // out up to 8 pixels under that bound.
    EXPECT_LE (editor.getWidth(), std::min (2880, area.getWidth()));
    EXPECT_LE (editor.getHeight(), std::min (1800, area.getHeight()));
    EXPECT_GE (editor.getWidth(), std::min (2880, area.getWidth()) - 8);

    editor.setBoundsConstrained ({ 0, 0, 1700, 900 });
    // 1700 x 900 is off the ratio; the result keeps width over height near 1.6, and the canvas
    // scale follows width / 1440.
    EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 1.6, 0.005);
    EXPECT_NEAR (editor.getCanvas().getTransform().mat00, editor.getWidth() / 1440.0f, 1.0e-6f);
}

TEST_F (EditorShellTest, BackgroundIsRerenderedOnceTenTicksAfterTheLastResize)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);
    // Twelve ticks, more than the ten-tick wait, so the first backdrop exists at the editor's
    // scale before it is captured.
    tick (editor, 12);

    const auto& canvas = editor.getCanvas();
    const auto initialImage = canvas.backgroundImage;
    const auto initialScale = canvas.backgroundScale;
    EXPECT_NEAR (initialScale, editor.getRenderScale(), 1.0e-6f);
    // The backdrop covers the 1440-wide canvas at the render scale, so a scale of 0.9 would give
    // 1296 pixels.
    EXPECT_EQ (initialImage.getWidth(), juce::roundToInt (1440.0f * initialScale));

    editor.setSize (1440, 900);
    tick (editor, 9);
    editor.setSize (1600, 1000); // a second resize restarts the wait
    tick (editor, 9);
    // Nine ticks after the second resize, the old image and scale are still in place.
    EXPECT_TRUE (canvas.backgroundImage == initialImage);
    EXPECT_FLOAT_EQ (canvas.backgroundScale, initialScale);

    // The tenth tick after the last resize renders once at the new scale.
    tick (editor, 1);
    const auto rerendered = canvas.backgroundImage;
    EXPECT_FALSE (rerendered == initialImage);
    EXPECT_NEAR (canvas.backgroundScale, editor.getRenderScale(), 1.0e-6f);
    EXPECT_EQ (rerendered.getWidth(), juce::roundToInt (1440.0f * canvas.backgroundScale));

    // Thirty idle ticks change nothing, so the render happens once and does not repeat every ten
    // ticks.
    tick (editor, 30);
    EXPECT_TRUE (canvas.backgroundImage == rerendered);

    // A size change too small to move the render scale keeps the image.
    editor.setSize (1604, 1002);
    // Ten ticks would be enough to render again if the scale had moved.
    tick (editor, 10);
    EXPECT_TRUE (canvas.backgroundImage == rerendered);
}

TEST_F (EditorShellTest, SnapshotOfEverySkin)
{
    // The folder comes from KESTRALUM_SNAPSHOT_DIR, otherwise kestralum-snapshots in the temp
    // directory; createDirectory also succeeds when the folder already exists.
    auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (directory.createDirectory());

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // Odd skins use a standalone processor, so both wrapper kinds get painted.
        auto processor = makeProcessor (skin % 2 == 1);
        Editor editor (*processor);
        // The skin stored in settings is in effect once the editor has been constructed.
        EXPECT_EQ (currentSkinIndex(), skin);

        const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds());
        EXPECT_EQ (snapshot.getWidth(), 1296);
        EXPECT_EQ (snapshot.getHeight(), 810);

        // The top-left corner starts the backdrop gradient at the skin's background colour.
        EXPECT_TRUE (coloursClose (snapshot.getPixelAt (1, 1), juce::Colour (kSkinTable[(size_t) skin][0]), 6))
            << "skin " << skin;

        auto file = directory.getChildFile ("editor-skin-" + juce::String (skin) + ".png");
        // Deleted first because FileOutputStream writes after the end of an existing file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (snapshot, stream));
    }
}

TEST_F (EditorShellTest, SkinOrLanguageChangeRebuildsOnTheNextTick)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);
    const auto& canvas = editor.getCanvas();

    tick (editor, 12);
    const auto before = canvas.backgroundImage;
    tick (editor, 1);
    // Once the backdrop is settled, an idle tick rebuilds nothing.
    EXPECT_TRUE (canvas.backgroundImage == before) << "nothing changed, nothing rebuilt";

    // After a single tick the new image must start with skin 2's background colour, and the look
    // and feel's popup menu colour must match Palette::panel.
    applySkin (2);
    tick (editor, 1);
    const auto afterSkin = canvas.backgroundImage;
    EXPECT_FALSE (afterSkin == before);
    EXPECT_TRUE (coloursClose (afterSkin.getPixelAt (0, 0), juce::Colour (kSkinTable[2][0]), 6));
    EXPECT_EQ (editor.getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), Palette::panel);

    tick (editor, 1);
    // A second tick does not render again.
    EXPECT_TRUE (canvas.backgroundImage == afterSkin);

    // A language change rebuilds the panels over the same backdrop, which is kept.
    juce::Component::SafePointer<juce::Component> headerBefore (editor.getHeaderBar());
    setInterfaceLanguage ("es");
    tick (editor, 1);
    EXPECT_EQ (headerBefore.getComponent(), nullptr) << "the panels were made again";
    EXPECT_TRUE (canvas.backgroundImage == afterSkin);
}

TEST_F (EditorShellTest, OpeningASecondEditorDoesNotRebuildTheFirst)
{
    // The skin is stored before both editors are built; building the second must leave the first
    // editor's backdrop untouched.
    settings->setSkin (1);
    auto first = makeProcessor (false);
    Editor firstEditor (*first);
    tick (firstEditor, 12);
    const auto image = firstEditor.getCanvas().backgroundImage;

    auto second = makeProcessor (false);
    Editor secondEditor (*second);
    tick (firstEditor, 1);

    EXPECT_TRUE (firstEditor.getCanvas().backgroundImage == image);
}

TEST_F (EditorShellTest, TabShowsFocusFramesAndTheNextMousePressHidesThem)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);
    // A peer is needed to deliver the mouse events below.
    ASSERT_TRUE (windowManagerAtomsReady);
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Tab is still passed on, so focus moves as usual.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    // showFocusFrames is global, hence the resets in SetUp and TearDown.
    EXPECT_TRUE (showFocusFrames);

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto time = juce::Time::currentTimeMillis();
    const juce::Point<float> where (400.0f, 300.0f);
    // A left press and a release 10 ms later are sent through the peer, so the click reaches the
    // editor the way a real one does.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(), 0.0f, 0.0f,
                            time + 10);

    EXPECT_FALSE (showFocusFrames);
    editor.removeFromDesktop();
}

TEST_F (EditorShellTest, PluginPassesSpaceAndRToTheHostAndRefusesDrops)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);

    // The plug-in editor returns false for space and r, and refuses even a .wav drop.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('r', {}, 'r')));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "/music/take.wav" }));
}

TEST_F (EditorShellTest, StandaloneTakesSpaceRAndAudioFileDrops)
{
    auto processor = makeProcessor (true);
    Editor editor (*processor);

    // The standalone editor consumes space and an unmodified r.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('r', {}, 'r')));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('r', {}, 'r'))); // auto-repeat is still consumed
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (0x41a, {}, 0x43a)));
    // r with Ctrl or Alt, and other keys, are passed on.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 'r')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('r', juce::ModifierKeys::altModifier, 'r')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('q', {}, 'q')));

    // An empty list, or one without an audio file, is refused. A single audio file among others is
    // enough, and the extension match ignores case (.WAV).
    EXPECT_FALSE (editor.isInterestedInFileDrag ({}));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "/music/notes.txt" }));
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ "/music/notes.txt", "/music/Take One.WAV", "/music/x.flac" }));
    // Names with no extension, with an empty extension, or with a dot only in a folder name are
    // all refused.
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "/music/no extension", "/music/trailing.", "/music/v1.5/readme" }));
    // Backslash-separated paths are recognised too.
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ "C:\\Music\\take.ogg" }));

    // Space without a file opened the file chooser; close it so later tests get the keys.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Messages are pumped for 50 ms so the chooser has closed before the next test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST_F (EditorShellTest, StandaloneWindowHandsSpaceToTheEditorWhereverTheFocusIs)
{
    ASSERT_TRUE (windowManagerAtomsReady);

    // The editor is a child of a plain desktop component, so space reaches the window's peer
    // rather than the editor directly; only the standalone editor takes it.
    for (const auto standalone : { false, true })
    {
        juce::Component window;
        window.setSize (1296, 810);
        window.addToDesktop (0);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const juce::KeyPress space (juce::KeyPress::spaceKey);

        {
            auto processor = makeProcessor (standalone);
            Editor editor (*processor);
            window.addAndMakeVisible (editor);
            // handleKeyPress returns true only when something consumed the key, which here means
            // only in standalone mode.
            EXPECT_EQ (peer->handleKeyPress (space), standalone);
            // Detached before the editor leaves its scope.
            window.removeChildComponent (&editor);
        }

        // The window forgets the editor's key listener with the editor.
        EXPECT_FALSE (peer->handleKeyPress (space));
        window.removeFromDesktop();
    }
}

TEST_F (EditorShellTest, DropHoverOutlineReplacesTheBypassOutline)
{
    auto processor = makeProcessor (true);
    Editor editor (*processor);

    const auto leftEdge = [&editor]
    { return editor.createComponentSnapshot (editor.getLocalBounds()).getPixelAt (4, 405); };

    // (4, 405) sits on the left edge at mid-height of 810; with no bypass and no hover it is
    // neither outline colour.
    EXPECT_FALSE (coloursClose (leftEdge(), Palette::accent, 30));
    EXPECT_FALSE (coloursClose (leftEdge(), Palette::danger, 30));

    processor->parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    // One tick is needed after the parameter change before the danger outline shows.
    tick (editor, 1);
    EXPECT_TRUE (coloursClose (leftEdge(), Palette::danger, 30));

    // The hover outline appears without a tick and takes precedence over the bypass outline while
    // a file hovers.
    editor.fileDragEnter ({ "/music/take.wav" }, 10, 10);
    EXPECT_TRUE (coloursClose (leftEdge(), Palette::accent, 30));

    editor.fileDragExit ({ "/music/take.wav" });
    // Once the drag leaves, the bypass outline shows again.
    EXPECT_TRUE (coloursClose (leftEdge(), Palette::danger, 30));

    processor->parameters.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    tick (editor, 1);
    // Clearing bypass also needs a tick before the outline goes.
    EXPECT_FALSE (coloursClose (leftEdge(), Palette::danger, 30));
}

TEST_F (EditorShellTest, PresetPanelToggleIsStoredAndMovesTheGlassPanels)
{
    auto processor = makeProcessor (false);
    Editor editor (*processor);
    const auto& canvas = editor.getCanvas();

    ASSERT_TRUE (editor.isPresetPanelVisible());
    // With the preset panel there are eight glass panels, and the second starts at x = 266.
    EXPECT_EQ (canvas.panelRects.size(), 8u);
    EXPECT_EQ (canvas.panelRects[1], juce::Rectangle<int> (266, 92, 344, 430));
    const auto before = canvas.backgroundImage;

    // Hiding the panel stores the choice in settings. It also moves the second panel to the left
    // margin at x = 24 and widens it from 344 to 465.
    editor.togglePresetPanel();
    EXPECT_FALSE (editor.isPresetPanelVisible());
    EXPECT_FALSE (settings->isPresetPanelVisible());
    EXPECT_EQ (canvas.panelRects.size(), 7u);
    EXPECT_EQ (canvas.panelRects[1], juce::Rectangle<int> (24, 92, 465, 430));
    EXPECT_FALSE (canvas.backgroundImage == before) << "re-rendered at once";

    // A new editor starts with the stored choice.
    Editor another (*processor);
    EXPECT_FALSE (another.isPresetPanelVisible());
}

TEST_F (EditorShellTest, StandaloneLayoutLeavesRoomForTheSourceBar)
{
    auto processor = makeProcessor (true);
    Editor editor (*processor);
    const auto& rects = editor.getCanvas().panelRects;

    // In standalone mode there are nine panels. The second is 58 shorter (372 against 430), and
    // the last is a 1392 x 44 strip at y = 840, which ends at 884 inside the 900 canvas.
    ASSERT_EQ (rects.size(), 9u);
    EXPECT_EQ (rects[1], juce::Rectangle<int> (266, 92, 344, 372));
    EXPECT_EQ (rects.back(), juce::Rectangle<int> (24, 840, 1392, 44));
}

} // namespace
} // namespace kestralum
