/*
 * Tests the module rack, which lays out seven collapsible cards in one row. It covers parsing and
 * writing layout strings, making room by collapsing the oldest open card, dragging cards to
 * reorder them, and mouse handling on the cards themselves. RackFixture builds a rack of its own
 * and counts onLayoutChanged calls, which tells stored changes (user actions, drops) apart from
 * layouts that are only applied. EditorRackTest then checks the whole editor: the rack reads its
 * starting layout from UiSettings and writes changes back. It also keeps that layout through skin
 * and language rebuilds that recreate the cards.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/ModuleCard.h"
#include "editor/ModuleRack.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/EditorFixture.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// The editor's seven cards in a rack of its own, added in the editor's order.
struct RackFixture
{
    explicit RackFixture (int width)
    {
        // Each pair is a card key, which also serves as its title, and the last ModuleCard
        // constructor argument. The order matters: bounds[2] below is mapper, and keys a layout
        // omits are appended in this order.
        const std::array<std::pair<const char*, int>, 7> table { { { "layerA", 400 }, { "layerB", 400 }, { "mapper", 320 },
                                                                    { "synth", 520 }, { "modulation", 500 },
                                                                    { "effects", 700 }, { "tune", 460 } } };

        for (size_t i = 0; i < table.size(); ++i)
        {
            cards[i] = std::make_unique<ModuleCard> (table[i].first, table[i].first, Palette::accent, table[i].second);
            // Cards are added in table order, and getLayoutString appends every unlisted key in
            // this order with ":0". For example, "mapper:1" yields
            // "mapper:1,layerA:0,layerB:0,...".
            rack.addCard (*cards[i]);
        }

        // The callback is installed after the cards are added, so only later user changes and
        // drops are counted.
        rack.onLayoutChanged = [this] { ++layoutChanges; };
        // 184 is the rack height the editor uses, and 1134 matches the editor's rack width in the
        // plug-in.
        rack.setBounds (0, 0, width, 184);
    }

    // Throws instead of returning a reference to nothing, so a misspelled key fails the test
    // loudly.
    ModuleCard& card (const char* key)
    {
        for (auto& c : cards)
            if (c->key == key)
                return *c;

        throw std::runtime_error ("no card");
    }

    ModuleRack rack;
    std::array<std::unique_ptr<ModuleCard>, 7> cards;
    int layoutChanges = 0;
};

TEST (ModuleRack, DefaultLayoutOpensTuneAndLayerAAndRoundTrips)
{
    RackFixture f (1134);
    // Applying a layout changes the cards but does not fire onLayoutChanged.
    f.rack.applyLayoutString (kDefaultModuleLayout);

    EXPECT_EQ (f.rack.getLayoutString(), kDefaultModuleLayout);
    EXPECT_EQ (f.layoutChanges, 0) << "applying a layout does not store it";

    // The open cards fill the row exactly; collapsed cards are 44 wide, 8 apart.
    const auto bounds = f.rack.computeCardBounds();
    ASSERT_EQ (bounds.size(), 7u);
    EXPECT_EQ (bounds.back().getRight(), 1134);
    EXPECT_EQ (bounds[2].getWidth(), 44);
    // The default layout lists tune then layerA, both open, as the first two entries. The five
    // collapsed cards (5 × 44 = 220) and six gaps (6 × 8 = 48) leave 1134 − 268 = 866 pixels for
    // the two open cards.
    EXPECT_EQ (bounds[0].getWidth() + bounds[1].getWidth(), 1134 - 5 * 44 - 6 * 8);

    // Every gap is exactly 8, so, together with the right edge at 1134, no space is left over
    // anywhere in the row.
    for (size_t i = 1; i < bounds.size(); ++i)
        EXPECT_EQ (bounds[i].getX(), bounds[i - 1].getRight() + 8);
}

TEST (ModuleRack, LayoutStringsAreParsedStrictly)
{
    struct Case
    {
        const char* layout;
        const char* expected;
    };

    // Second case traced: "nothing" is an unknown key and is dropped, the first "mapper:1" wins
    // over the duplicate "mapper:0", the empty entry is skipped, and synth:1 follows. The missing
    // keys are then appended collapsed, in rack order.
    const Case cases[] = {
        { "mapper:1", "mapper:1,layerA:0,layerB:0,synth:0,modulation:0,effects:0,tune:0" },
        { "nothing:1,mapper:1,mapper:0,,synth:1", "mapper:1,synth:1,layerA:0,layerB:0,modulation:0,effects:0,tune:0" },
        // Without ":1" a card stays collapsed; when none is open the first card opens.
        { "tune,layerA:10", "tune:1,layerA:0,layerB:0,mapper:0,synth:0,modulation:0,effects:0" },
        { "", "layerA:1,layerB:0,mapper:0,synth:0,modulation:0,effects:0,tune:0" },
    };

    for (const auto& c : cases)
    {
        // A fresh fixture per case keeps one parse from leaking into the next.
        RackFixture f (1134);
        f.rack.applyLayoutString (c.layout);
        EXPECT_EQ (f.rack.getLayoutString(), c.expected) << "layout \"" << c.layout << "\"";
    }
}

TEST (ModuleRack, OpeningACardThatDoesNotFitCollapsesTheOldestOpenOne)
{
    RackFixture f (1134);
    f.rack.applyLayoutString (kDefaultModuleLayout);

    // Tune, layerA and mapper do not fit in 1134 together, so tune (listed first, hence opened
    // first) collapses. The single counted change shows that the rack stores this user action
    // once.
    f.rack.setCardCollapsed (f.card ("mapper"), false);
    EXPECT_EQ (f.layoutChanges, 1);
    EXPECT_TRUE (f.card ("tune").isCollapsed()) << "opened first, so it makes room";
    EXPECT_FALSE (f.card ("layerA").isCollapsed());
    EXPECT_FALSE (f.card ("mapper").isCollapsed());

    // A card too wide for the row beside anything else stays open alone.
    RackFixture narrow (600);
    narrow.rack.applyLayoutString ("tune:1,layerA:0,layerB:0,mapper:0,synth:0,modulation:0,effects:0");
    // At 600 pixels effects cannot sit beside tune, so tune collapses. Card order is unchanged;
    // only the open flags differ.
    narrow.rack.setCardCollapsed (narrow.card ("effects"), false);
    EXPECT_EQ (narrow.rack.getLayoutString(), "tune:0,layerA:0,layerB:0,mapper:0,synth:0,modulation:0,effects:1");

    // Collapsing the only open card opens the leftmost card instead.
    narrow.rack.setCardCollapsed (narrow.card ("effects"), true);
    // No card may end up with every card collapsed, so the leftmost card in the current order
    // opens. This matches the rule used when parsing.
    EXPECT_EQ (narrow.rack.getLayoutString(), "tune:1,layerA:0,layerB:0,mapper:0,synth:0,modulation:0,effects:0");
}

TEST (ModuleRack, DraggingPastANeighbourSwapsAndTheDropStoresTheLayout)
{
    RackFixture f (1134);
    f.rack.applyLayoutString (kDefaultModuleLayout);

    auto& tune = f.card ("tune");
    // LayerA's bounds are taken before dragging, because a swap moves it.
    const auto layerA = f.card ("layerA").getBounds();

    // Not yet past Layer A's centre: no swap.
    f.rack.dragCard (tune, layerA.getCentreX() - tune.getWidth() / 2 - 2);
    EXPECT_TRUE (f.rack.getLayoutString().startsWith ("tune:1,layerA:1"));

    // This position puts tune's centre 2 pixels past layerA's centre, which is enough to swap
    // their order in the layout string. The previous position, 2 pixels short, was not.
    f.rack.dragCard (tune, layerA.getCentreX() - tune.getWidth() / 2 + 2);
    EXPECT_TRUE (f.rack.getLayoutString().startsWith ("layerA:1,tune:1"));

    // Beyond the rack's edges the card is clamped to them (the others glide into place meanwhile).
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    // Cancelling with true finishes the neighbours' glides at once, so their positions are final
    // before each clamped drag is checked.
    f.rack.dragCard (tune, 5000);
    EXPECT_EQ (tune.getRight(), 1134);
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    f.rack.dragCard (tune, -5000);
    EXPECT_EQ (tune.getX(), 0);

    // Dragging reorders the cards but stores nothing; only endDrag fires onLayoutChanged, exactly
    // once.
    EXPECT_EQ (f.layoutChanges, 0);
    f.rack.endDrag();
    EXPECT_EQ (f.layoutChanges, 1);
}

TEST (ModuleCard, ClicksOnCollapsedCardsOpenThemAndTheBadgeIsKept)
{
    RackFixture f (1134);
    f.rack.applyLayoutString (kDefaultModuleLayout);
    auto& synth = f.card ("synth");
    ASSERT_TRUE (synth.isCollapsed());
    // A collapsed card shows the expand icon and an open one shows collapse, so the icon tracks
    // the state.
    EXPECT_EQ (synth.getCollapseButton().getIcon(), IconButton::expand);

    // The collapse button toggles the card through the rack.
    synth.getCollapseButton().triggerClick();
    // JUCE's triggerClick posts the click asynchronously, so the dispatch loop must run before the
    // card can report open.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (synth.isCollapsed());
    EXPECT_EQ (synth.getCollapseButton().getIcon(), IconButton::collapse);
    // The toggle goes through the rack, so it counts as one stored change.
    EXPECT_EQ (f.layoutChanges, 1);

    synth.setBadgeText ("ON");
    EXPECT_EQ (synth.getBadgeText(), "ON");
    // The badge text survives while the content is shown; collapsing hides only the content
    // component.
    EXPECT_TRUE (synth.content.isVisible());
    // Collapses the card directly rather than through the rack, which is enough to hide its
    // content.
    synth.setCollapsed (true);
    EXPECT_FALSE (synth.content.isVisible());
}

// Builds a synthetic event in card coordinates, with the card as both event and originating
// component. Both timestamps are the current time, and it is flagged as dragged whenever the
// position differs from the mouse-down point.
juce::MouseEvent mouseAt (ModuleCard& card, juce::Point<int> position, juce::Point<int> downPosition, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &card, &card, now,
                             downPosition.toFloat(), now, clicks, position != downPosition);
}

TEST (ModuleCard, SmallMovementsAreClicksAndTheTitleStripDragsAndCollapses)
{
    RackFixture f (1134);
    f.rack.applyLayoutString (kDefaultModuleLayout);
    auto& synth = f.card ("synth");
    auto& tune = f.card ("tune");

    // A move that rounds to 4 points is still a click: it opens a collapsed card.
    const juce::Point<int> down (22, 100);
    // The (3, 3) move is √18 ≈ 4.24 points, which rounds to 4. It is still treated as a click, so
    // the collapsed synth opens even though y 100 is below the title strip.
    synth.mouseDown (mouseAt (synth, down, down));
    synth.mouseDrag (mouseAt (synth, down + juce::Point<int> (3, 3), down));
    synth.mouseUp (mouseAt (synth, down + juce::Point<int> (3, 3), down));
    EXPECT_FALSE (synth.isCollapsed());
    EXPECT_EQ (f.layoutChanges, 1);

    // On an open card a click on the title does nothing; below the title nothing drags.
    const juce::Point<int> title (100, 10);
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    // Snapshot of the layout, to show that the following title click and body drag change nothing.
    const auto layout = f.rack.getLayoutString();
    synth.mouseDown (mouseAt (synth, title, title));
    synth.mouseUp (mouseAt (synth, title, title));
    const juce::Point<int> body (100, 100);
    // A 300-pixel drag that starts below the title (y 100) must neither move the card nor store
    // anything.
    synth.mouseDown (mouseAt (synth, body, body));
    synth.mouseDrag (mouseAt (synth, body + juce::Point<int> (300, 0), body));
    synth.mouseUp (mouseAt (synth, body + juce::Point<int> (300, 0), body));
    EXPECT_EQ (f.rack.getLayoutString(), layout);
    EXPECT_EQ (f.layoutChanges, 1);

    // Dragging the title moves the card and the drop stores the layout.
    const auto startX = synth.getX();
    synth.mouseDown (mouseAt (synth, title, title));
    synth.mouseDrag (mouseAt (synth, title + juce::Point<int> (-30, 0), title));
    // A title drag moves the card by exactly the mouse delta, 30 pixels to the left.
    EXPECT_EQ (synth.getX(), startX - 30);
    synth.mouseUp (mouseAt (synth, title + juce::Point<int> (-30, 0), title));
    // The drop stores the layout, raising the count from 1 to 2.
    EXPECT_EQ (f.layoutChanges, 2);

    // A double-click on an open card's title collapses it; below the title it does not.
    ASSERT_TRUE (tune.isCollapsed()) << "synth needs the whole row";
    // Tune and layerA are reopened so that a double-click on an open card can be tested.
    f.rack.setCardCollapsed (tune, false);
    f.rack.setCardCollapsed (f.card ("layerA"), false);
    // y 100 lies below the title strip, so this double-click is ignored; y 10 in the next call is
    // on the title.
    tune.mouseDoubleClick (mouseAt (tune, body, body, 2));
    EXPECT_FALSE (tune.isCollapsed());
    tune.mouseDoubleClick (mouseAt (tune, title, title, 2));
    EXPECT_TRUE (tune.isCollapsed());
}

//==============================================================================
class EditorRackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from reset interface settings, because UiSettings is shared between
        // editors and tests.
        settings = testing::resetInterfaceSettings();
    }

    void TearDown() override
    {
        // Skin, language and stored layout are global, so they are restored for later tests.
        applySkin (0);
        setInterfaceLanguage ("en");
        settings->setModuleLayout (kDefaultModuleLayout);
    }

    std::shared_ptr<UiSettings> settings;
};

TEST_F (EditorRackTest, CardsFollowTheStoredLayoutAndStoreTheirChanges)
{
    // A partial layout is stored before the editor exists, so the rack must read it at
    // construction.
    settings->setModuleLayout ("effects:1,synth:0,tune:0");
    auto processor = makeEditorProcessor (false);
    KestralumAudioProcessorEditor editor (*processor);
    auto* rack = editor.getModuleRack();
    ASSERT_NE (rack, nullptr);
    // These bounds sit 8 pixels right of and below the plug-in geometry's left 266 and mainBottom
    // 536.
    EXPECT_EQ (rack->getBounds(), juce::Rectangle<int> (274, 544, 1134, 184));
    // The three stored keys keep their order, and the other four follow in the editor's card
    // order, collapsed.
    EXPECT_EQ (rack->getLayoutString(), "effects:1,synth:0,tune:0,layerA:0,layerB:0,mapper:0,modulation:0");

    auto* synth = editor.getModuleCard (KestralumAudioProcessorEditor::synthCard);
    // A change made through the rack is written to the settings at once, with no drop or save
    // step.
    rack->setCardCollapsed (*synth, false);
    EXPECT_EQ (settings->getModuleLayout(), rack->getLayoutString());
    EXPECT_TRUE (settings->getModuleLayout().startsWith ("effects:0,synth:1")) << "effects does not fit beside synth";

    // A second editor opens with the stored layout.
    KestralumAudioProcessorEditor another (*processor);
    // A new editor picks up the layout that the first one stored.
    EXPECT_EQ (another.getModuleRack()->getLayoutString(), settings->getModuleLayout());
}

TEST_F (EditorRackTest, SkinAndLanguageRebuildsKeepTheRackAndRecreateTheControls)
{
    settings->setModuleLayout ("mapper:1,synth:1,tune:0");
    auto processor = makeEditorProcessor (false);
    KestralumAudioProcessorEditor editor (*processor);
    const auto layout = editor.getModuleRack()->getLayoutString();
    EXPECT_TRUE (layout.startsWith ("mapper:1,synth:1"));

    // Pass 0 changes the skin and pass 1 changes the language; both must rebuild the controls
    // without touching the layout.
    for (const auto change : { 0, 1 })
    {
        // SafePointers become null when their component is deleted, which shows that the old knob
        // and card were really freed by the rebuild.
        juce::Component::SafePointer<juce::Component> oldKnob (editor.findControl ("drive"));
        juce::Component::SafePointer<ModuleCard> oldCard (editor.getModuleCard (KestralumAudioProcessorEditor::synthCard));

        if (change == 0)
            applySkin (3);
        else
            setInterfaceLanguage ("ru");

        // The rebuild happens only when the editor is ticked, not at the moment the skin or
        // language changes.
        tickEditor (editor);

        EXPECT_EQ (oldKnob.getComponent(), nullptr) << "the old controls are freed";
        EXPECT_EQ (oldCard.getComponent(), nullptr);
        EXPECT_NE (editor.findControl ("drive"), nullptr);
        // The catalogue still holds 136 controls, so none were lost or left duplicated by the
        // rebuild.
        EXPECT_EQ (editor.getControlCatalogue().size(), 136u);
        EXPECT_EQ (editor.getModuleRack()->getLayoutString(), layout);
        EXPECT_EQ (settings->getModuleLayout(), layout);
    }
}

} // namespace
} // namespace kestralum
