/*
 * Gives editor tests shared helpers. They build processors as a wrapper would and run the message
 * loop so posted work, such as asynchronous clicks, lands. They find components by any visible
 * label, craft mouse events, reach the front alert window and empty the user preset folder.
 * Rendered components are written out as PNG files into the folder named by
 * KESTRALUM_SNAPSHOT_DIR, or kestralum-snapshots in the temp directory.
 */
#include "tests/support/EditorTestSupport.h"
#include "tests/support/ProcessorFactory.h"

#include "presets/PresetManager.h"
#include "ui/Palette.h"

namespace kestralum::test
{

std::unique_ptr<KestralumAudioProcessor> makeProcessorFor (bool standalone)
{
    // Passes false as makeProcessorAs's second argument whatever standalone is.
    return makeProcessorAs (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                       : juce::AudioProcessor::wrapperType_VST3,
                            false);
}

void pumpMessages (int milliseconds)
{
    // The loop runs for the whole time even when nothing is pending, so each call costs its full
    // milliseconds, 30 by default.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void clickButton (juce::Button& button)
{
    // triggerClick posts the click, so its handlers run only during the pump.
    button.triggerClick();
    pumpMessages();
}

juce::Component* findDescendant (juce::Component& parent, const juce::String& key)
{
    // Depth-first in child order: a matching child wins over its descendants and later siblings,
    // and parent itself is never compared.
    for (auto* child : parent.getChildren())
    {
        auto* tooltipClient = dynamic_cast<juce::TooltipClient*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);
        if (child->getName() == key || child->getTitle() == key
            || (tooltipClient != nullptr && tooltipClient->getTooltip() == key)
            || (button != nullptr && button->getButtonText() == key))
            return child;

        if (auto* found = findDescendant (*child, key))
            return found;
    }
    return nullptr;
}

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<int> position, bool dragged,
                                 juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = position.toFloat();
    // Mouse-down position equals the current position and both times are now, with a click count
    // of 1.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, pos, now, 1, dragged);
}

juce::AlertWindow* currentAlertWindow()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    // Only the modal component at index 0 is checked; anything there that is not an alert window
    // gives nullptr.
    return manager->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0))
                                                : nullptr;
}

void clearUserPresetFolder()
{
    const auto folder = PresetManager::getUserPresetFolder();
    // The path may be a directory or a stray file; either is removed, and a missing one is left
    // alone.
    if (folder.isDirectory())
        folder.deleteRecursively();
    else if (folder.existsAsFile())
        folder.deleteFile();
}

bool writeSnapshotImage (const juce::Image& image, const juce::String& name)
{
    const auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    directory.createDirectory();

    auto file = directory.getChildFile (name + ".png");
    // Deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // False when the file cannot be opened or the PNG encoding fails.
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

juce::Image writeComponentSnapshot (juce::Component& component, const juce::String& name, float scale)
{
    // Sized in scaled pixels, e.g. 300 by 200 at scale 1.5 gives 450 by 300, never below 1 by 1.
    const int w = juce::roundToInt ((float) component.getWidth() * scale);
    const int h = juce::roundToInt ((float) component.getHeight() * scale);
    juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);

    {
        // The scope ends the Graphics before the image is written.
        juce::Graphics g (image);
        // The gradient spans the image corner to corner in image pixels, added before the scale
        // transform, so it covers the whole image at any scale.
        g.setGradientFill (juce::ColourGradient (Palette::background, 0.0f, 0.0f, Palette::backgroundEnd, (float) w,
                                                 (float) h, false));
        g.fillAll();
        g.addTransform (juce::AffineTransform::scale (scale));
        // The true makes painting ignore the component's own alpha.
        component.paintEntireComponent (g, true);
    }

    // The write result is dropped: the image comes back even when no file was written.
    writeSnapshotImage (image, name);
    return image;
}

} // namespace kestralum::test
