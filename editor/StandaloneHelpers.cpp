/*
 * Helpers for the standalone application that reach the framework's plug-in holder, which is null
 * in a plug-in, so each query falls back to a plug-in answer there. A singleton gives the windows
 * the framework opens a look and feel that follows the skin. Labels and buttons are translated
 * from the English text recorded in a property on first sight. The audio settings' combo items are
 * rewritten, and their channel lists get translating models that the settings window owns.
 * followStandaloneWindows can run again and again: it restyles only after a skin change and wraps
 * each channel list once.
 */
#include "editor/StandaloneHelpers.h"

#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/StandaloneSettings.h"
#include "ui/Translation.h"
#include "ui/WindowLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kestralum
{
namespace
{
// Null outside the standalone wrapper; every public helper below checks it before use.
juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }

// The framework draws the windows it opens on its own (the Options menu, the state choosers,
// the audio settings, their messages) in the default look and feel: that one follows the
// skin. The application window's frame keeps the framework's look.
class StandaloneWindowStyle : private juce::DeletedAtShutdown
{
public:
    // The default look and feel and the window's are reset before the members are destroyed after
    // this body, so nothing is left pointing at a deleted look and feel.
    ~StandaloneWindowStyle() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        if (auto* w = window.getComponent())
            w->setLookAndFeel (nullptr);
        clearSingletonInstance();
    }

    // Only a new application window gets the frame look; the skin-following default is made once
    // and afterwards updated only when the skin change count has moved.
    void follow (juce::Component& applicationWindow)
    {
        if (window.getComponent() != &applicationWindow)
        {
            window = &applicationWindow;
            applicationWindow.setLookAndFeel (&frame);
        }

        if (windows == nullptr)
        {
            windows = std::make_unique<WindowLookAndFeel>();
            juce::LookAndFeel::setDefaultLookAndFeel (windows.get());
            skinSeen = skinChangeCount();
        }
        else if (skinSeen != skinChangeCount())
        {
            // In place: a new default would be announced to every component of the application.
            windows->followPalette();
            skinSeen = skinChangeCount();
        }
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (StandaloneWindowStyle)

private:
    juce::LookAndFeel_V4 frame;
    std::unique_ptr<WindowLookAndFeel> windows;
    juce::Component::SafePointer<juce::Component> window;
    int skinSeen = 0;
};

JUCE_IMPLEMENT_SINGLETON (StandaloneWindowStyle)

// ALSA names its channels "channel 1", "channel 2"...; the selector pairs them as "channel 1 + 2".
juce::String translateChannelName (const juce::String& name)
{
    // "channel 3" becomes the translated word plus " 3"; names not starting with the lowercase
    // English prefix pass unchanged.
    static const juce::String english ("channel ");
    return name.startsWith (english) ? tr ("channel") + " " + name.substring (english.length()) : name;
}

// Two channel names as one stereo pair, as the framework's selector writes them: the
// second name loses what both share up to a blank ("channel 1" and "channel 2" give
// "channel 1 + 2").
juce::String channelPairName (const juce::String& first, const juce::String& second)
{
    // The longest common prefix ignoring case, e.g. "channel 1" and "channel 2" share "channel "
    // at j = 8; j stays below first's length, so a whole name is never taken as shared.
    juce::String shared;

    for (int j = 0; j < first.length(); ++j)
        if (first.substring (0, j).equalsIgnoreCase (second.substring (0, j)))
            shared = first.substring (0, j);

    // Cut back to the last blank so the shared part ends between words: "AB1" and "AB2" share
    // "AB", which drops to nothing and gives "AB1 + AB2".
    while (shared.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (shared.getLastCharacter()))
        shared = shared.dropLastCharacters (1);

    return first.trim() + " + " + second.substring (shared.length()).trim();
}

// A channel list of the audio settings in the interface language: each row is painted by the
// framework's own list up to its tick box, and its text here. Clicks and keys go to the list.
class TranslatedChannelList : public juce::ListBoxModel
{
public:
    // The framework's model is held by reference and must outlive this one; the list is watched
    // through a safe pointer so painting stops once it is gone.
    TranslatedChannelList (juce::ListBox& listToFollow, juce::ListBoxModel& framework, juce::AudioDeviceManager& devices,
                           bool inputs)
        : list (&listToFollow), original (framework), deviceManager (devices), input (inputs)
    {
    }

    bool follows (juce::ListBox& other) const { return list.getComponent() == &other; }

    juce::String rowText (int row) const
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return {};

        const auto names = input ? device->getInputChannelNames() : device->getOutputChannelNames();
        // The list shows pairs when its row count is half the channels rounded up, e.g. 5 names in
        // 3 rows; a single channel is never paired.
        const bool pairs = names.size() > 1 && original.getNumRows() == (names.size() + 1) / 2;

        if (! pairs)
            return translateChannelName (names[row]);

        const auto first = names[2 * row];
        // With an odd count the last row holds one channel alone, e.g. row 2 of 5 names shows
        // names[4].
        return 2 * row + 1 < names.size() ? translateChannelName (channelPairName (first, names[2 * row + 1]))
                                          : translateChannelName (first.trim());
    }

    int getNumRows() override { return original.getNumRows(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        auto* owner = list.getComponent();
        if (owner == nullptr)
            return;

        // The framework's row: its background and tick box; the tick box ends where its text starts.
        const int textX = owner->getRowHeight() + 5;
        {
            juce::Graphics::ScopedSaveState state (g);
            // The framework paints only up to the tick box, so its untranslated text is clipped
            // away and ours is drawn in the rest of the row.
            g.reduceClipRegion (0, 0, textX, height);
            original.paintListBoxItem (row, g, width, height, selected);
        }

        // Rows whose channels are off are dimmed to 60% opacity.
        g.setColour (owner->findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (isActive (row) ? 1.0f : 0.6f));
        g.setFont ((float) height * 0.6f);
        g.drawText (rowText (row), textX, 0, juce::jmax (0, width - textX), height, juce::Justification::centredLeft, true);
    }

    // Clicks and keys go to the framework's model, so the channel toggling itself is untouched.
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override { original.listBoxItemClicked (row, e); }
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override { original.listBoxItemDoubleClicked (row, e); }
    void returnKeyPressed (int row) override { original.returnKeyPressed (row); }

private:
    // A paired row counts as active when either of its two channels is on; with no device every
    // row is inactive.
    bool isActive (int row) const
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return false;

        const auto setup = deviceManager.getAudioDeviceSetup();
        const auto& bits = input ? setup.inputChannels : setup.outputChannels;
        const auto count = input ? device->getInputChannelNames().size() : device->getOutputChannelNames().size();
        const bool pairs = count > 1 && original.getNumRows() == (count + 1) / 2;
        return pairs ? (bits[2 * row] || bits[2 * row + 1]) : bits[row];
    }

    juce::Component::SafePointer<juce::ListBox> list;
    juce::ListBoxModel& original;
    juce::AudioDeviceManager& deviceManager;
    bool input;
};

// The translated lists of one settings window, released with it.
class TranslatedChannelLists : private juce::ComponentListener
{
public:
    // The lists hang off the window's properties through a reference-counted holder, so a second
    // call for the same window finds the same object; the holder only points at it, and the lists
    // delete themselves with the window.
    static TranslatedChannelLists& of (juce::Component& window)
    {
        static const juce::Identifier key ("translatedChannelLists");
        auto& properties = window.getProperties();
        if (auto* object = properties[key].getObject())
            return *static_cast<Holder*> (object)->lists;

        auto* holderObject = new Holder();
        holderObject->lists = new TranslatedChannelLists (window);
        properties.set (key, holderObject);
        return *holderObject->lists;
    }

    TranslatedChannelList* find (juce::ListBox& list)
    {
        for (auto* model : models)
            if (model->follows (list))
                return model;
        return nullptr;
    }

    void add (std::unique_ptr<TranslatedChannelList> model) { models.add (model.release()); }

private:
    struct Holder : public juce::ReferenceCountedObject
    {
        TranslatedChannelLists* lists = nullptr;
    };

    // Only made through of(), which ties it to the window's deletion.
    explicit TranslatedChannelLists (juce::Component& window) { window.addComponentListener (this); }

    // Deleting this also deletes every replacement model, since the array owns them.
    void componentBeingDeleted (juce::Component& window) override
    {
        window.removeComponentListener (this);
        delete this;
    }

    juce::OwnedArray<TranslatedChannelList> models;
};

// The audio settings' texts the framework writes without its translation hook, in the
// interface language: the buffer sizes ("512 samples (10.7 ms)"), the sample rates
// ("48000 Hz") and the channel names.
void translateDeviceSelector (juce::AudioDeviceSelectorComponent& selector, juce::Component& window)
{
    // Walks the tree depth first; combo boxes and list boxes are handled, not descended into.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // A buffer size item: its id is the size, its text "<size> <word> (<time> <unit>)";
                // a sample rate item: its id is the rate, its text "<rate> <unit>". Either may
                // already be in another language.
                const auto selected = box->getSelectedId();
                for (int i = 0; i < box->getNumItems(); ++i)
                {
                    const auto id = box->getItemId (i);
                    const auto text = box->getItemText (i);
                    // An item must start with its id and a blank: id 512 with "512 samples (10.7
                    // ms)" gives time "10.7 ms)" and milliseconds "10.7", a buffer size; id 48000
                    // with "48000 Hz" has no " (" and a digit-free unit, a sample rate.
                    if (id <= 0 || ! text.startsWith (juce::String (id) + " "))
                        continue;
                    const auto time = text.fromLastOccurrenceOf (" (", false, false);
                    const auto milliseconds = time.upToFirstOccurrenceOf (" ", false, false);
                    const bool bufferSize = text.contains (" (") && time.endsWith (")") && milliseconds.containsOnly ("0123456789.");
                    const auto unit = text.fromFirstOccurrenceOf (" ", false, false);
                    const bool sampleRate = id >= 1000 && ! text.contains (" (") && ! unit.containsAnyOf ("0123456789");
                    if (! bufferSize && ! sampleRate)
                        continue;
                    const auto translated = bufferSize ? trCount (id, "{n} sample", "{n} samples") + " ("
                                                             + trWith ("{n} ms", { { "n", milliseconds } }) + ")"
                                                       : trWith ("{n} Hz", { { "n", juce::String (id) } });
                    // Texts already in the interface language are left alone; the selected item is
                    // set again without notification so the box shows its new text without telling
                    // listeners.
                    if (translated != text)
                    {
                        box->changeItemText (id, translated);
                        if (selected == id)
                            box->setSelectedId (id, juce::dontSendNotification);
                    }
                }
            }
            else if (auto* list = dynamic_cast<juce::ListBox*> (child))
            {
                // Kept on the dialog so the models are released with it; a list already carrying a
                // translating model is found and skipped.
                auto& lists = TranslatedChannelLists::of (window);
                auto* model = list->getModel();
                if (model == nullptr || lists.find (*list) != nullptr)
                    continue;

                // Which channels the list shows: its caption says.
                for (auto* sibling : parent.getChildren())
                {
                    auto* caption = dynamic_cast<juce::Label*> (sibling);
                    if (caption == nullptr || caption->getAttachedComponent() != list)
                        continue;
                    // The caption may already have been translated, so its recorded English text
                    // is compared, against both the translated and the literal phrase.
                    const auto english = caption->getProperties().getWithDefault ("englishText", caption->getText()).toString();
                    const bool inputs = english == TRANS ("Active input channels:") || english == "Active input channels:";
                    const bool outputs = english == TRANS ("Active output channels:") || english == "Active output channels:";
                    if (! inputs && ! outputs)
                        break;
                    // The new model wraps the framework's; ownership moves into the window's lists
                    // while the list box only points at it.
                    auto translated = std::make_unique<TranslatedChannelList> (*list, *model, selector.deviceManager, inputs);
                    list->setModel (translated.get());
                    lists.add (std::move (translated));
                    list->repaint();
                    break;
                }
            }
            else
            {
                visit (*child);
            }
        }
    };
    visit (selector);
}
} // namespace

bool isStandalone() { return holder() != nullptr; }

bool hasActiveAudioInput()
{
    auto* h = holder();
    if (h == nullptr)
        return false;

    auto* device = h->deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
}

// Outside the standalone application the host runs the audio, so this answers true.
bool isAudioDeviceRunning()
{
    auto* h = holder();
    if (h == nullptr)
        return true;

    auto* device = h->deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

// The wrapper's input-mute value is the inverse of this switch; in a plug-in the microphone counts
// as on.
bool isMicrophoneEnabled()
{
    auto* h = holder();
    return h == nullptr || ! (bool) h->shouldMuteInput.getValue();
}

void setMicrophoneEnabled (bool enabled)
{
    if (auto* h = holder())
        h->shouldMuteInput.setValue (! enabled);
}

void showAudioSettings()
{
    if (auto* h = holder())
        h->showAudioSettingsDialog();
}

// Empty unless the wrapper runs on this application's own settings type.
juce::String takeStandaloneSettingsNotice()
{
    // Asked of the very settings the wrapper runs on.
    if (auto* h = holder())
        if (auto* settings = dynamic_cast<StandaloneSettings*> (h->settings.get()))
            return settings->takeNotice();
    return {};
}

void forgetRefusedStateFile()
{
    if (auto* h = holder())
        if (auto* settings = dynamic_cast<StandaloneSettings*> (h->settings.get()))
            settings->forgetRefusedStateFile();
}

// The first time tr changes a shown text, that text is kept as englishText; later calls translate
// from it, so switching language again still works. Texts tr leaves as they are are skipped; deep
// descends only into children that are neither labels nor buttons.
void translateChildTexts (juce::Component& parent, bool deep)
{
    static const juce::Identifier englishText ("englishText");

    for (auto* child : parent.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);

        if (label != nullptr || button != nullptr)
        {
            auto& properties = child->getProperties();
            const auto shown = label != nullptr ? label->getText() : button->getButtonText();

            if (! properties.contains (englishText))
            {
                if (tr (shown) == shown)
                    continue;
                properties.set (englishText, shown);
            }

            const auto translated = tr (properties[englishText].toString());
            if (translated != shown)
            {
                if (label != nullptr)
                    label->setText (translated, juce::dontSendNotification);
                else
                    button->setButtonText (translated);
            }
        }
        else if (deep)
        {
            translateChildTexts (*child, true);
        }
    }
}

void translateStandaloneWindow (juce::Component& insideWindow)
{
    // Does nothing unless the component sits inside the framework's standalone window.
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (insideWindow.getTopLevelComponent());
    if (window == nullptr)
        return;

    translateChildTexts (*window, false); // the "Options" button

    // The banner beside the editor, not the editor itself.
    if (auto* content = window->getContentComponent())
        for (auto* child : content->getChildren())
            if (child != &insideWindow && ! child->isParentOf (&insideWindow))
                translateChildTexts (*child, false);

    // The audio settings, however they were opened (here or from the Options menu).
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        dialog != nullptr && dialog->getName() == TRANS ("Audio/MIDI Settings"))
        if (auto* settings = dialog->getContentComponent())
            translateChildTexts (*settings, false);
}

void followStandaloneWindows (juce::Component& insideWindow)
{
    // In a plug-in the style singleton is deleted, which also puts back the default look and feel.
    if (! isStandalone())
    {
        StandaloneWindowStyle::deleteInstance();
        return;
    }

    if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (insideWindow.getTopLevelComponent()))
        StandaloneWindowStyle::getInstance()->follow (*window);

    // The audio settings, however they were opened (here or from the Options menu).
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
        if (auto* content = dialog->getContentComponent())
            for (auto* child : content->getChildren())
                if (auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (child))
                {
                    // Not deep: only the rows beside the selector, whose own texts
                    // translateDeviceSelector handles.
                    translateChildTexts (*content, false); // the wrapper's input-mute row
                    translateDeviceSelector (*selector, *dialog);
                }

    // The state choosers of the Options menu.
    focusFileNameField();
}

// Empty for a list without a translating model; asking still attaches an empty collection to the
// top-level window.
juce::String channelListRowText (juce::ListBox& list, int row)
{
    if (auto* window = list.getTopLevelComponent())
        if (auto* model = TranslatedChannelLists::of (*window).find (list))
            return model->rowText (row);
    return {};
}

juce::String deviceStatusText()
{
    auto* h = holder();
    if (h == nullptr)
        return {};

    auto* device = h->deviceManager.getCurrentAudioDevice();
    // A running application with no device gets a prompt; outside the standalone the text is
    // empty.
    if (device == nullptr)
        return tr ("No audio device: open Audio Settings");

    return formatDeviceStatus (device->getName(), device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

juce::String formatDeviceStatus (const juce::String& deviceName, double sampleRate, int bufferSize)
{
    // E.g. "Device", 48000 and 512 give "Device  -  48.0 kHz  -  512 samples" in English.
    return deviceName + "  -  " + juce::String (sampleRate / 1000.0, 1) + " kHz  -  "
           + trCount (bufferSize, "{n} sample", "{n} samples");
}

juce::String fitDeviceStatus (const juce::String& status, const juce::Font& font, float width)
{
    static const juce::String separator ("  -  ");
    static const juce::String ellipsis ("...");

    const int split = status.indexOf (separator);
    // Returned as it is when it fits, or when no separator follows a non-empty device name.
    if (split <= 0 || font.getStringWidthFloat (status) <= width)
        return status;

    const auto details = status.substring (split);
    auto name = status.substring (0, split);
    // Only the device name is shortened, one character at a time; if even an empty name overflows,
    // the result is "..." and the details.
    while (name.isNotEmpty() && font.getStringWidthFloat (name.trimEnd() + ellipsis + details) > width)
        name = name.dropLastCharacters (1);

    return name.trimEnd() + ellipsis + details;
}

juce::File getRecordingsFolder()
{
    // Under the user's music folder; this only names it and does not create it.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("KESTRALUM");
}

juce::String formatMinutesSeconds (double seconds)
{
    // Negative, NaN and infinite seconds show 0:00 and huge ones are capped before the cast; 125.7
    // seconds gives 125, shown as "2:05".
    const auto s = seconds > 0.0 && std::isfinite (seconds) ? (juce::int64) std::min (seconds, 1.0e12) : (juce::int64) 0;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

} // namespace kestralum
