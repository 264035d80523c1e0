/*
 * Tests the editor's fixed layout. It checks PanelGeometry for the four combinations of source bar
 * and preset panel, and the exact bounds of sections, displays and controls on the design canvas.
 * It also checks where the source bar appears and that no control is cut off or overlaps another
 * in any card layout, and it writes PNG snapshots for review. Helpers find animated displays by
 * type, check the visible children of a component pairwise, and check that the knobs flanking the
 * round tuning display stay outside its circle. The fixture resets the shared interface settings
 * first and restores skin, preset panel and card layout afterwards.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/FixedPanel.h"
#include "editor/PanelGeometry.h"
#include "editor/SourceBar.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/EditorFixture.h"
#include "ui/Animated.h"
#include "ui/CircularDisplay.h"
#include "ui/KeyboardDisplay.h"
#include "ui/Palette.h"
#include "ui/RotaryControl.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{

using Editor = KestralumAudioProcessorEditor;
using namespace kestralum::testing;
using Rect = juce::Rectangle<int>;

// Returns the first animated component of the requested type, or null when there is none.
template <typename Display>
Display* findAnimated (const Editor& editor)
{
    for (auto* animated : editor.getAnimatedComponents())
        if (auto* display = dynamic_cast<Display*> (animated))
            return display;

    return nullptr;
}

class PanelLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = testing::resetInterfaceSettings();
    }

    void TearDown() override
    {
        applySkin (0);
        settings->setPresetPanelVisible (true);
        settings->setModuleLayout (kDefaultModuleLayout);
    }

    // Every visible child of the parent lies inside it and overlaps no other visible child.
    static void expectChildrenApart (const juce::Component& parent, const std::string& where)
    {
        // Hidden and zero-sized children are skipped, since only shown controls can be cut off or
        // collide.
        std::vector<const juce::Component*> shown;

        for (auto* child : parent.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                shown.push_back (child);

        for (size_t i = 0; i < shown.size(); ++i)
        {
            // Child bounds are relative to the parent, so they are compared with the parent's
            // local bounds.
            EXPECT_TRUE (parent.getLocalBounds().contains (shown[i]->getBounds()))
                << where << ": " << shown[i]->getTitle() << " " << shown[i]->getBounds().toString() << " is cut off";

            for (size_t j = i + 1; j < shown.size(); ++j)
            {
                // The round tuning display leaves its corners to the knob columns (checked below).
                if (dynamic_cast<const CircularDisplay*> (shown[i]) != nullptr
                    || dynamic_cast<const CircularDisplay*> (shown[j]) != nullptr)
                    continue;

                EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    << where << ": " << shown[i]->getBounds().toString() << " overlaps "
                    << shown[j]->getBounds().toString();
            }
        }
    }

    // The knobs beside the tuning display stay outside its circle.
    static void expectKnobsOutsideTheCircle (const Editor& editor, const std::string& where)
    {
        const auto& canvas = editor.getCanvas();
        // The display's bounds are square (284×284 in the tests below), so half the width is the
        // circle's radius.
        const auto circle = boundsIn (canvas, *findAnimated<CircularDisplay> (editor)).toFloat();
        const auto radius = circle.getWidth() / 2.0f;

        for (const auto* key : { "inputGain", "tracking", "correction", "retune", "formant", "character", "synthBlend", "mix" })
        {
            auto* control = dynamic_cast<RotaryControl*> (editor.findControl (key));
            const auto knob = boundsIn (canvas, control->getKnob()).toFloat();
            // The point of the knob rectangle nearest the circle's centre decides the test: if
            // even that point is at least a radius away, the whole knob lies outside the circle.
            const auto nearest = knob.getConstrainedPoint (circle.getCentre());
            EXPECT_GE (nearest.getDistanceFrom (circle.getCentre()), radius) << where << ": " << key;
        }
    }

    std::shared_ptr<UiSettings> settings;
};

TEST_F (PanelLayoutTest, GeometryOfTheFourVariants)
{
    struct Case
    {
        bool sourceBar, presetPanel;
        int mainBottom, bottomTop, left, side, height, tuningX, vocoderX, display, knobRows;
    };

    // The three panels always end at 1416, with 16-pixel gaps. With presets, 266 + 344 + 16 = 626
    // (tuningX), 626 + 430 + 16 = 1072 (vocoderX) and 1072 + 344 = 1416; without them, 24 + 465 +
    // 16 = 505. The source bar takes 58 rows (430 → 372, 536 → 478), and displayWidth is sideWidth
    // − 32.
    const Case cases[] = { { true, true, 478, 692, 266, 344, 372, 626, 1072, 312, 220 },
                           { true, false, 478, 692, 24, 465, 372, 505, 951, 433, 220 },
                           { false, true, 536, 750, 266, 344, 430, 626, 1072, 312, 278 },
                           { false, false, 536, 750, 24, 465, 430, 505, 951, 433, 278 } };

    for (const auto& c : cases)
    {
        const auto g = PanelGeometry::compute (c.sourceBar, c.presetPanel);
        EXPECT_EQ (g.mainBottom, c.mainBottom);
        EXPECT_EQ (g.bottomTop, c.bottomTop);
        EXPECT_EQ (g.left, c.left);
        EXPECT_EQ (g.sideWidth, c.side);
        EXPECT_EQ (g.panelHeight, c.height);
        EXPECT_EQ (g.tuningX, c.tuningX);
        EXPECT_EQ (g.vocoderX, c.vocoderX);
        EXPECT_EQ (g.displayWidth, c.display);
        EXPECT_EQ (g.knobRows, c.knobRows);
    }
}

TEST_F (PanelLayoutTest, StandaloneWithThePresetPanel)
{
    auto processor = makeEditorProcessor (true);
    Editor editor (*processor);
    const auto& canvas = editor.getCanvas();

    // Five sections: three panels across the top and two in the bottom row.
    ASSERT_EQ (canvas.sections.size(), 5u);
    EXPECT_EQ (canvas.sections[0].bounds, Rect (266, 92, 344, 372));
    EXPECT_EQ (canvas.sections[0].title, "Voice");
    EXPECT_EQ (canvas.sections[1].bounds, Rect (626, 92, 430, 372));
    // The tuning section has no title but an 18-pixel status strip whose bottom, 456, is 8 pixels
    // above the section's bottom at 92 + 372 = 464.
    EXPECT_TRUE (canvas.sections[1].title.isEmpty());
    EXPECT_EQ (canvas.sections[1].statusKey, "Tune");
    EXPECT_EQ (canvas.sections[1].statusArea, Rect (626, 438, 430, 18));
    EXPECT_EQ (canvas.sections[2].bounds, Rect (1072, 92, 344, 372));
    EXPECT_EQ (canvas.sections[3].title, "Keyboard & Scale");
    EXPECT_EQ (canvas.sections[4].bounds, Rect (1084, 692, 332, 134));

    EXPECT_EQ (editor.getModuleRack()->getBounds(), Rect (274, 486, 1134, 184));
    EXPECT_EQ (boundsIn (canvas, *findAnimated<KeyboardDisplay> (editor)), Rect (38, 726, 1018, 88));
    // The 284-pixel circle is centred in the 430-wide section: (430 − 284) / 2 = 73.
    EXPECT_EQ (boundsIn (canvas, *findAnimated<CircularDisplay> (editor)), Rect (626 + 73, 147, 284, 284));

    EXPECT_EQ (boundsIn (canvas, *editor.findControl ("rootNote")), Rect (696, 105, 64, 28));
    EXPECT_EQ (boundsIn (canvas, *editor.findControl ("scale")), Rect (768, 105, 146, 28));
    EXPECT_EQ (boundsIn (canvas, *editor.findControl ("outGain")), Rect (1098, 722, 67, 94));

    // The tuning columns: knob step 74, knobs no larger than 38.
    for (const auto& [key, x, row] : { std::tuple<const char*, int, int> { "inputGain", 632, 0 }, { "retune", 632, 3 },
                                       { "formant", 974, 0 }, { "mix", 974, 3 } })
    {
        auto* knob = dynamic_cast<RotaryControl*> (editor.findControl (key));
        ASSERT_NE (knob, nullptr);
        // Rows start at 140 with a 74-pixel step, so row 3 spans 362–436, just above the status
        // strip at 438. The columns are 6 pixels inside the section: 626 + 6 = 632 and 1056 − 6 −
        // 76 = 974.
        EXPECT_EQ (boundsIn (canvas, *knob), Rect (x, 140 + row * 74, 76, 74)) << key;
        EXPECT_EQ (knob->getMaxKnobSize(), 38);
        EXPECT_LE (knob->getKnob().getWidth(), 38);
    }
}

TEST_F (PanelLayoutTest, SourceBarOnlyInTheStandaloneApplication)
{
    for (const auto standalone : { false, true })
    {
        auto processor = makeEditorProcessor (standalone);
        Editor editor (*processor);
        auto* sourceBar = editor.getSourceBar();
        ASSERT_NE (sourceBar, nullptr) << "always made";
        // The source bar always exists and has fixed bounds; only its visibility depends on
        // standalone. Its bottom, 884, leaves 16 pixels of the 900-pixel canvas.
        EXPECT_EQ (sourceBar->isVisible(), standalone);
        EXPECT_EQ (sourceBar->getBounds(), Rect (24, 840, 1392, 44));
    }
}

TEST_F (PanelLayoutTest, PluginWithoutThePresetPanel)
{
    auto processor = makeEditorProcessor (false);
    Editor editor (*processor);
    // The reset settings show the preset panel, so one toggle hides it.
    editor.togglePresetPanel();
    const auto& canvas = editor.getCanvas();

    EXPECT_EQ (canvas.sections[0].bounds, Rect (24, 92, 465, 430));
    EXPECT_EQ (canvas.sections[1].bounds, Rect (505, 92, 430, 430));
    // Without the source bar the section is 58 rows taller, so the circle moves down by half of
    // that: 147 + 29 = 176, and across to 505 + 73 = 578.
    EXPECT_EQ (boundsIn (canvas, *findAnimated<CircularDisplay> (editor)), Rect (578, 176, 284, 284));
    EXPECT_EQ (editor.getModuleRack()->getBounds(), Rect (32, 544, 1376, 184));
    // vocSource is right-aligned: 951 + 465 − 136 = 1280, so its 120-pixel width ends at 1400, 16
    // inside the panel's right edge.
    EXPECT_EQ (boundsIn (canvas, *editor.findControl ("vocSource")), Rect (951 + 465 - 136, 100, 120, 26));
}

TEST_F (PanelLayoutTest, ControlsStayInsideTheirPanelsAndCardsWithoutOverlap)
{
    const char* layouts[] = { kDefaultModuleLayout, "layerB:1", "mapper:1,synth:1", "modulation:1",
                              "modulation:1,layerA:1", "effects:1", "synth:1", "tune:1" };

    for (const auto standalone : { false, true })
    {
        for (const auto presetPanel : { true, false })
        {
            for (const auto* layout : layouts)
            {
                // Settings are written before each editor is built, because the editor reads them
                // only at construction; this gives 2 × 2 × 8 = 32 editors.
                settings->setPresetPanelVisible (presetPanel);
                settings->setModuleLayout (layout);
                auto processor = makeEditorProcessor (standalone);
                Editor editor (*processor);
                tickEditor (editor); // shows one of each rate/division pair
                const auto& canvas = editor.getCanvas();
                const auto where = std::string (standalone ? "standalone " : "plug-in ")
                                   + (presetPanel ? "with presets, " : "without presets, ") + layout;

                for (auto* panel : canvas.getChildren())
                {
                    EXPECT_TRUE (canvas.getLocalBounds().contains (panel->getBounds())) << where;

                    // Only FixedPanel children are checked for overlap; every canvas child is
                    // checked for fitting inside the canvas.
                    if (dynamic_cast<FixedPanel*> (panel) != nullptr)
                        expectChildrenApart (*panel, where + ", " + panel->getBounds().toString().toStdString());
                }

                expectKnobsOutsideTheCircle (editor, where);

                const auto& rack = *editor.getModuleRack();
                expectChildrenApart (rack, where + ", rack");

                // Collapsed cards hide their content, so only open cards are checked.
                for (auto* card : rack.getCards())
                    if (! card->isCollapsed())
                        expectChildrenApart (card->content, where + ", card " + card->key.toStdString());
            }
        }
    }
}

TEST_F (PanelLayoutTest, SnapshotsOfEverySkinAndCard)
{
    // Snapshots go to the directory in KESTRALUM_SNAPSHOT_DIR, or to a folder in the temp
    // directory when that variable is unset.
    auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (directory.createDirectory());

    const auto write = [&directory] (const juce::Image& image, const juce::String& name)
    {
        auto file = directory.getChildFile (name);
        // JUCE's FileOutputStream appends to an existing file, so the old snapshot is deleted
        // first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, stream));
    };

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // Odd skins use a standalone processor, so both editor variants appear across the skin
        // snapshots.
        auto processor = makeEditorProcessor (skin % 2 == 1);
        Editor editor (*processor);
        editor.setSize (1440, 900);
        tickEditor (editor, 12);
        write (editor.createComponentSnapshot (editor.getLocalBounds()), "panels-skin-" + juce::String (skin) + ".png");
    }

    // The longer Spanish and Russian texts, with statuses showing.
    for (const auto* language : { "es", "ru" })
    {
        settings->setSkin (0);
        settings->setLanguage (language);
        settings->setModuleLayout ("mapper:1,synth:1");
        auto processor = makeEditorProcessor (true);
        // The gate is closed and correction set to zero so that status texts are showing in the
        // snapshot.
        processor->displayState.gateClosed = true;
        setParameter (*processor, "correction", 0.0f);
        Editor editor (*processor);
        editor.setSize (1440, 900);
        tickEditor (editor, 12);
        write (editor.createComponentSnapshot (editor.getLocalBounds()), "panels-" + juce::String (language) + ".png");
    }

    // The language is reset both in the settings and live, since the loop above left it at
    // Russian.
    settings->setLanguage ("en");
    setInterfaceLanguage ("en");
    settings->setSkin (0);
    const char* cardLayouts[] = { "mapper:1,synth:1", "modulation:1,mapper:1", "effects:1" };

    for (const auto* layout : cardLayouts)
    {
        settings->setModuleLayout (layout);
        auto processor = makeEditorProcessor (false);
        Editor editor (*processor);
        editor.setSize (1440, 900);
        tickEditor (editor, 12);
        // The file is named after the first key in the layout, for example "cards-mapper.png".
        write (editor.createComponentSnapshot (editor.getLocalBounds()),
               "cards-" + juce::String (layout).upToFirstOccurrenceOf (":", false, false) + ".png");
    }
}

} // namespace
} // namespace kestralum
