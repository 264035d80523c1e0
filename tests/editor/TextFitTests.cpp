/*
 * Checks that every text the editor can draw fits the width its component gives it, in English,
 * Russian and Spanish, at the smallest window. Widths are computed with the fonts the components
 * use, not measured on pixels. FitCheck counts checks and collects misfit messages and squeezed
 * choice items. checkHost covers section titles, the statuses listed in statusTexts and labels;
 * checkControls walks the component tree for knob captions, choice items, chips, pill toggles and
 * text buttons. The test adds collapsed card titles, preset category headers and the source bar's
 * hints and messages, and writes one snapshot of the editor per language.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/ModuleCard.h"
#include "editor/ModuleRack.h"
#include "editor/PresetBrowser.h"
#include "editor/SectionHost.h"
#include "editor/SourceBar.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "ui/ChoiceControl.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/UiFont.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// Every status a panel can show, by the key its section looks it up under.
const std::map<juce::String, std::vector<juce::String>> statusTexts {
    { "Voice", { "GATE CLOSED - SING LOUDER OR LOWER GATE" } },
    { "Tune",
      { "BYPASS IS ON - NOTHING IS PROCESSED", "KEYS SET THE NOTE - SCALE IS NOT USED", "TUNING OFF - RAISE CORRECT",
        "NO CLEAR VOICE - USE A SOLO VOCAL" } },
    { "Vocoder", { "OFF - RAISE MIX" } },
    { "Layer A", { "OFF", "NEEDS A CHORD", "ARP IS OFF", "SINGING" } },
    { "Layer B", { "OFF", "NEEDS A CHORD", "ARP IS OFF", "SINGING" } },
    { "Note Mapper", { "CHORDS FROM VOICE", "CHORDS FROM KEYS" } },
    { "Synthesizer", { "SILENT" } },
    { "Modulation", { "CHOOSE A DESTINATION" } },
    { "Keyboard & Scale", { "CLICK = PLAY  /  RIGHT-CLICK = HOLD (CHORDS)" } },
};

// Collects every text that does not fit its box, named by where it is.
struct FitCheck
{
    // Prefixes each misfit message, so failures from all languages can be merged.
    juce::String language;
    std::vector<juce::String> misfits;
    // Choice items that fit only when the label squeezes them; they are printed, not failed.
    juce::StringArray squeezed;
    int checked = 0;

    // Counts the check and records a misfit when the text is more than 0.5 px wider than the box:
    // 100.4 px in a 100 px box passes, 100.6 px fails.
    void expect (const juce::String& where, const juce::String& text, const juce::Font& font, float box)
    {
        ++checked;
        const float width = font.getStringWidthFloat (text);
        if (width > box + 0.5f)
            misfits.push_back (language + ", " + where + ": \"" + text + "\" needs " + juce::String (width, 1)
                               + " px of " + juce::String (box, 1));
    }
};

// Checks the titles, statuses and labels of every section of one SectionHost; where names the
// panel or card in messages.
void checkHost (FitCheck& check, const SectionHost& host, const juce::String& where)
{
    for (const auto& section : host.sections)
    {
        if (section.title.isNotEmpty())
        {
            // Without a title inset the title loses 30 px; with one it loses 16 px plus the inset,
            // and 8 px more below in every case, so an inset of 12 leaves the width less 36 px.
            const auto inset = section.titleInset <= 0 ? 30.0f : 16.0f + (float) section.titleInset;
            check.expect (where + " title", tr (section.title.toUpperCase()), SectionHost::titleFont(),
                          (float) section.bounds.getWidth() - inset - 8.0f);
        }

        // The status key falls back to the title; a section whose key is not in statusTexts has no
        // status checked.
        const auto key = section.statusKey.isNotEmpty() ? section.statusKey : section.title;
        if (const auto found = statusTexts.find (key); found != statusTexts.end())
            for (const auto& status : found->second)
                check.expect (where + " status of " + key, tr (status) + (status == "SINGING" ? " G#10" : ""),
                              SectionHost::statusFont(), SectionHost::statusBox (section).getWidth());
    }

    // Labels are held to their full bounds, the width they draw in.
    for (const auto& label : host.labels)
        check.expect (where + " label", tr (label.text), SectionHost::labelFont(), (float) label.bounds.getWidth());
}

// Walks the tree like collectControls but skips only hidden or zero-width components, so disabled
// and faded controls are checked too.
void checkControls (FitCheck& check, juce::Component& root, CustomLookAndFeel& lookAndFeel)
{
    for (auto* child : root.getChildren())
    {
        if (! child->isVisible() || child->getWidth() <= 0)
            continue;

        const auto w = (float) child->getWidth();
        const auto h = (float) child->getHeight();

        if (auto* rotary = dynamic_cast<RotaryControl*> (child))
        {
            const bool compact = rotary->getLabelArea() <= 24;
            // A knob caption may use the knob's whole width.
            check.expect ("knob caption", rotary->getCaption().toUpperCase(), uiFont (compact ? 10.0f : 11.0f), w);
        }
        else if (auto* choice = dynamic_cast<ChoiceControl*> (child))
        {
            // A box's label may squeeze its text to 70 % of its width, as the framework's label does;
            // the items that need it are named in the output.
            auto& box = choice->getBox();
            // The font comes from the look and feel, as the box uses it.
            const auto font = lookAndFeel.getComboBoxFont (box);
            // From the box width, 22 px are taken off the right and 10 px for the label's 5 px on
            // each side.
            const auto room = (float) box.getWidth() - 22.0f - 10.0f; // the label keeps 5 px either side
            for (int i = 0; i < box.getNumItems(); ++i)
            {
                const auto text = box.getItemText (i);
                // The item fails only if it does not fit even at 70 % squeeze: 70 px of room
                // allows a 100 px item.
                check.expect ("choice " + choice->getTitle(), text, font, room / 0.7f);
                // Items that fit only by squeezing are listed.
                if (font.getStringWidthFloat (text) > room)
                    check.squeezed.add (text);
            }
        }
        else if (auto* toggle = dynamic_cast<ToggleControl*> (child))
        {
            const auto ih = std::max (h - 2.0f, 0.0f);
            // The inner area loses 1 px on each side.
            const auto iw = std::max (w - 2.0f, 0.0f);
            // Chips draw their text bold at 11.5 pt within the inner width.
            if (toggle->getProperties()["chip"])
                check.expect ("chip", toggle->getButtonText(), uiFont (11.5f, true), iw);
            else if (! toggle->getProperties()["switch"])
            {
                // The pill's text area when on, its narrower state.
                const auto d = std::min (0.42f * ih, 7.0f);
                // Worked through for a 80 x 24 pill: ih 22, d min(9.24, 7) = 7, c 7 + 11 - 1 = 17,
                // font min(13.64, 12) = 12 pt, room max(78 + 1 - 17, 0) - 4 = 58 px.
                const auto c = d + ih / 2.0f - 1.0f;
                check.expect ("switch " + toggle->getButtonText(), toggle->getButtonText(),
                              uiFont (std::min (0.62f * ih, 12.0f)), std::max (std::max (iw + 1.0f - c, 0.0f) - 4.0f, 0.0f));
            }
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // Buttons use the look and feel's font for their height and keep 2 px on each side.
            check.expect ("button", button->getButtonText(), lookAndFeel.getTextButtonFont (*button, (int) h), w - 4.0f);
        }

        checkControls (check, *child, lookAndFeel);
    }
}

} // namespace

// Every label, status, caption, category and button text, in every language, at the
// smallest window, measured at the size its component draws it.
TEST (TextFit, EveryTextFitsItsPlaceInEveryLanguage)
{
    // Settings are reset here for a known start and again at the end so the language does not
    // carry into other tests.
    auto settings = resetInterfaceSettings();
    std::vector<juce::String> misfits;
    int checked = 0;

    for (const auto* language : { "en", "ru", "es" })
    {
        settings->setLanguage (language);
        auto processor = makeEditorProcessor (true);
        KestralumAudioProcessorEditor editor (*processor);
        editor.setSize (1080, 675);
        tickEditor (editor);
        CustomLookAndFeel lookAndFeel;
        // misfits and squeezed start empty and checked at zero.
        FitCheck check { language, {}, {} };

        // The four layouts between them bring every card open in turn; collapsed cards are checked
        // by title.
        for (const auto* layout : { "tune:1,layerA:1", "layerB:1,mapper:1", "synth:1,modulation:1", "effects:1" })
        {
            editor.getModuleRack()->applyLayoutString (layout);
            tickEditor (editor);
            checkHost (check, editor.getCanvas(), "panel");

            for (auto* card : editor.getModuleRack()->getCards())
            {
                // A collapsed card's title, bold with extra kerning, is held to the card's height
                // less 67 px, so a 300 px card allows 233 px.
                if (card->isCollapsed())
                    check.expect ("collapsed card " + card->key, tr (card->title.toUpperCase()),
                                  uiFont (11.5f, true).withExtraKerningFactor (0.12f),
                                  std::max (0.0f, (float) card->getHeight() - 67.0f));
                else
                    checkHost (check, card->content, "card " + card->key);
            }

            checkControls (check, editor, lookAndFeel);
            // Only the tune layout is saved as an image, one file per language.
            if (juce::String (layout).startsWith ("tune"))
                test::writeSnapshotImage (editor.createComponentSnapshot (editor.getLocalBounds()),
                                          juce::String ("editor-texts-") + language);
        }

        // The preset list's category headers, in the font the list builds directly.
        auto* browser = editor.getPresetBrowser();
        // Without a browser the rest cannot be measured, so the test stops here.
        ASSERT_NE (browser, nullptr);
        // The list builds this font itself, so it is built the same way here rather than taken
        // from the look and feel.
        const juce::Font headerFont ("Segoe UI", "Regular", 13.5f);
        // Category names must fit the list width less 26 and 38 px.
        for (const auto& category : PresetManager::getCategoryNames())
            check.expect ("preset category", tr (category), headerFont,
                          std::max ((float) browser->getList().getWidth() - 26.0f - 38.0f, 0.0f));

        // The source bar's hints and messages, in the message box over the wave area.
        auto* bar = editor.getSourceBar();
        ASSERT_NE (bar, nullptr);
        const auto wave = (float) bar->getWaveArea().getWidth();
        // Messages get the wave area's width less the text column and 20 px; hints and the drop
        // text below get the wave width less 24 px.
        const auto messageBox = wave - (float) SourceBar::textColumnWidth - 20.0f;
        for (const auto* hint : { "The microphone is off: click the microphone button",
                                  "No input is active: open Audio Settings and turn one on" })
            check.expect ("live hint", tr (hint), uiFont (12.5f, true), wave - 24.0f);
        check.expect ("drop text", tr ("Drop a song or a voice track here, or click to open one (WAV, MP3, FLAC, OGG, AIFF)"),
                      uiFont (12.5f), wave - 24.0f);
        // Placeholders are filled with sample file names and the widest percentage, 100, so the
        // longest form of each message is measured.
        for (const auto& message : { tr ("The microphone is on. Use headphones: speakers feed back into it"),
                                     trWith ("Saved to Music/KESTRALUM: {file}", { { "file", "KESTRALUM 2026-12-13 09-41-07.flac" } }),
                                     trWith ("Exported {file}", { { "file", "Lead vocal take (KESTRALUM).wav" } }),
                                     trWith ("Exporting... {p} %   (click Export again to cancel)", { { "p", "100" } }),
                                     tr ("Export cancelled") })
            check.expect ("source bar message", message, uiFont (12.0f, true), messageBox);

        misfits.insert (misfits.end(), check.misfits.begin(), check.misfits.end());
        // The same choices are walked in each of the four layouts, so repeated squeezed items are
        // removed before printing.
        check.squeezed.removeDuplicates (false);
        if (! check.squeezed.isEmpty())
            std::cout << "[ squeezed ] " << language << ": " << check.squeezed.joinIntoString (", ") << std::endl;
        checked += check.checked;
    }

    resetInterfaceSettings();
    // More than 1000 checks across the three languages, so a walk that found nothing cannot pass.
    EXPECT_GT (checked, 1000);
    for (const auto& misfit : misfits)
        ADD_FAILURE() << misfit;
}

} // namespace kestralum
