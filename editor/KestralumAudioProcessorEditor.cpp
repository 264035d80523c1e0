#include "editor/KestralumAudioProcessorEditor.h"

#include "engine/KestralumAudioProcessor.h"
#include "ui/Backdrop.h"
#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kestralum
{

namespace
{
    constexpr int timerIntervalMs = 33;
    constexpr int rerenderDelayTicks = 10;
    constexpr int tooltipDelayMs = 650;
    constexpr juce::juce_wchar cyrillicKaUpper = 0x41a; // on the R key of a Russian layout
    constexpr juce::juce_wchar cyrillicKaLower = 0x43a;

    bool isRKey (const juce::KeyPress& key)
    {
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        const auto character = key.getTextCharacter();
        const auto upper = juce::CharacterFunctions::toUpperCase (character);

        return code == 'R' || upper == 'R' || upper == cyrillicKaUpper || character == cyrillicKaLower;
    }

    // The extension is what follows the last '.' of the file name, without the path.
    juce::String fileExtensionOf (const juce::String& path)
    {
        const auto nameStart = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/')) + 1;
        const auto dot = path.lastIndexOfChar ('.');
        return dot >= nameStart ? path.substring (dot) : juce::String();
    }
} // namespace

//==============================================================================
bool KestralumAudioProcessorEditor::WindowKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return editor.keyPressed (key);
}

bool KestralumAudioProcessorEditor::WindowKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return editor.keyStateChanged (isKeyDown);
}

void KestralumAudioProcessorEditor::MouseEndsFocusFrames::mouseDown (const juce::MouseEvent&)
{
    if (showFocusFrames)
    {
        showFocusFrames = false;
        editor.repaint();
    }
}

void KestralumAudioProcessorEditor::Canvas::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
    {
        // The image was rendered at device scale; undo that so it covers the design canvas.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (1.0f / backgroundScale));
    }
}

//==============================================================================
KestralumAudioProcessorEditor::KestralumAudioProcessorEditor (KestralumAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      parameters (p.parameters),
      settings (getUiSettings())
{
    currentParent = &canvas;

    setLookAndFeel (&lookAndFeel);
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);

    // Remember the counters now, so the first tick does not rebuild what was just built.
    skinCountSeen = skinChangeCount();
    languageCountSeen = interfaceLanguageChangeCount();

    presetPanelVisible = settings->isPresetPanelVisible();

    canvas.setBounds (0, 0, kCanvasWidth, kCanvasHeight);
    canvas.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    canvas.setOpaque (true);
    addAndMakeVisible (canvas);

    createControls();
    layoutPanels();

    addMouseListener (&mouseEndsFocusFrames, true);

    setResizable (true, true);
    setResizeLimits (1008, 630, 2880, 1800);
    getConstrainer()->setFixedAspectRatio (1.6);
    setSize (1296, 810);

    renderCanvasBackground (canvas, getRenderScale());
    startTimer (timerIntervalMs);
}

KestralumAudioProcessorEditor::~KestralumAudioProcessorEditor()
{
    if (auto* host = windowKeysHost.getComponent())
        host->removeKeyListener (&windowKeys);

    removeMouseListener (&mouseEndsFocusFrames);
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void KestralumAudioProcessorEditor::resized()
{
    canvas.setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) kCanvasWidth));

    // Re-rendering is costly, so it waits until the size has settled.
    rerenderCountdown = rerenderDelayTicks;
}

float KestralumAudioProcessorEditor::getRenderScale() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto deviceScale = display != nullptr ? (float) display->scale : 1.0f;
    return juce::jlimit (0.7f, 3.0f, (float) getWidth() / (float) kCanvasWidth * deviceScale);
}

void KestralumAudioProcessorEditor::renderCanvasBackground (Canvas& target, float scale)
{
    target.backgroundScale = scale;

    auto image = renderBackground (scale);
    const auto frosted = makeFrostedCopy (image);

    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

        for (const auto& rect : target.panelRects)
            drawGlassPanel (g, rect.toFloat(), frosted, scale);
    }

    target.backgroundImage = image;
    target.repaint();
}

//==============================================================================
void KestralumAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void KestralumAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! dragHover && ! bypassShown)
        return;

    g.setColour (dragHover ? Palette::accent : Palette::danger);
    g.drawRoundedRectangle (4.0f, 4.0f, (float) juce::jmax (0, getWidth() - 8), (float) juce::jmax (0, getHeight() - 8),
                            18.0f, 3.0f);
}

//==============================================================================
bool KestralumAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey && ! showFocusFrames)
    {
        showFocusFrames = true;
        repaint();
    }

    if (key.getKeyCode() == juce::KeyPress::spaceKey && hasFilePlayer())
    {
        togglePlayback();
        return true;
    }

    const auto mods = key.getModifiers();

    if (! hasFilePlayer() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (! isRKey (key))
        return false;

    // An auto-repeating R toggles recording only once per press.
    if (! rKeyLatched)
    {
        rKeyLatched = true;
        toggleRecording();
    }

    return true;
}

bool KestralumAudioProcessorEditor::keyStateChanged (bool)
{
    if (! juce::KeyPress::isKeyCurrentlyDown ('R'))
        rKeyLatched = false;

    return false;
}

void KestralumAudioProcessorEditor::parentHierarchyChanged()
{
    if (! hasFilePlayer() || getParentComponent() == nullptr)
        return;

    auto* top = getTopLevelComponent();

    if (top == windowKeysHost.getComponent())
        return;

    if (auto* previous = windowKeysHost.getComponent())
        previous->removeKeyListener (&windowKeys);

    // Space and R then work wherever the keyboard focus is inside the window.
    windowKeysHost = top;
    top->addKeyListener (&windowKeys);
}

//==============================================================================
bool KestralumAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isSupportedAudioFile (path))
            return true;

    return false;
}

void KestralumAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void KestralumAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void KestralumAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();

    for (const auto& path : files)
    {
        if (isSupportedAudioFile (path))
        {
            openAudioFile (juce::File (path));
            return;
        }
    }
}

//==============================================================================
void KestralumAudioProcessorEditor::timerCallback()
{
    if (skinChangeCount() != skinCountSeen || interfaceLanguageChangeCount() != languageCountSeen)
    {
        skinCountSeen = skinChangeCount();
        languageCountSeen = interfaceLanguageChangeCount();
        rebuildInterface();
    }

    if (rerenderCountdown > 0 && --rerenderCountdown == 0)
    {
        const auto scale = getRenderScale();

        if (std::abs (scale - canvas.backgroundScale) > 0.01f)
            renderCanvasBackground (canvas, scale);
    }

    refreshPanels();
}

void KestralumAudioProcessorEditor::rebuildInterface()
{
    storeModuleLayout();

    for (int i = canvas.getNumChildComponents(); --i >= 0;)
        canvas.removeChildComponent (i);

    controlsByKey.clear();
    ownedControls.clear();
    deletePanels();

    currentParent = &canvas;

    lookAndFeel.applyPaletteColours();
    sendLookAndFeelChange();

    createControls();
    layoutPanels();
    renderCanvasBackground (canvas, getRenderScale());
}

void KestralumAudioProcessorEditor::togglePresetPanel()
{
    presetPanelVisible = ! presetPanelVisible;
    settings->setPresetPanelVisible (presetPanelVisible);
    layoutPanels();

    // The glass panels moved, so the background cannot wait for the timer.
    renderCanvasBackground (canvas, getRenderScale());
}

//==============================================================================
void KestralumAudioProcessorEditor::createControls()
{
    // TODO: build the header bar, preset browser, displays, source bar, rack, cards, controls and overlays here.
}

void KestralumAudioProcessorEditor::layoutPanels()
{
    const auto withSourceBar = hasFilePlayer();
    const auto mainBottom = withSourceBar ? 478 : 536;
    const auto bottomTop = withSourceBar ? 692 : 750;
    const auto left = presetPanelVisible ? 266 : 24;
    const auto sideWidth = (1416 - left - 462) / 2;
    const auto panelHeight = mainBottom - 106;
    const auto tuningX = left + sideWidth + 16;

    auto& rects = canvas.panelRects;
    rects.clear();
    rects.emplace_back (24, 16, 1392, 60);                          // header
    rects.emplace_back (left, 92, sideWidth, panelHeight);          // voice
    rects.emplace_back (tuningX, 92, 430, panelHeight);             // tuning
    rects.emplace_back (tuningX + 446, 92, sideWidth, panelHeight); // vocoder
    rects.emplace_back (left, mainBottom, 1416 - left, 200);        // module rack
    rects.emplace_back (24, bottomTop, 1046, 134);                  // keyboard
    rects.emplace_back (1084, bottomTop, 332, 134);                 // output

    if (presetPanelVisible)
        rects.emplace_back (24, 92, 224, withSourceBar ? 586 : 644);

    if (withSourceBar)
        rects.emplace_back (24, 840, 1392, 44);

    // TODO: the canvas sections, then place the panels, displays and controls.
}

void KestralumAudioProcessorEditor::storeModuleLayout()
{
    // TODO: settings->setModuleLayout (moduleRack->getLayoutString()) once the rack exists.
}

void KestralumAudioProcessorEditor::deletePanels()
{
    // TODO: delete, in order, the header bar, preset browser, displays, source bar, meters, rack, cards and overlays.
}

void KestralumAudioProcessorEditor::refreshPanels()
{
    if (auto* bypass = parameters.getRawParameterValue ("bypass"))
    {
        const auto on = bypass->load() > 0.5f;

        if (on != bypassShown)
        {
            bypassShown = on;
            repaint();
        }
    }

    // TODO: scopes, tempo-sync visibility, dimming, voice statistics, status texts, badges and animation.
}

bool KestralumAudioProcessorEditor::hasFilePlayer() const
{
    // TODO: ask the source bar for the processor's file player once it exists.
    return processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

bool KestralumAudioProcessorEditor::isSupportedAudioFile (const juce::String& path) const
{
    if (! hasFilePlayer())
        return false;

    const auto extension = fileExtensionOf (path);

    if (extension.length() < 2)
        return false;

    // TODO: use the source bar's rule, on the file player's own formats.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return formats.findFormatForFileExtension (extension) != nullptr;
}

void KestralumAudioProcessorEditor::openAudioFile (const juce::File&)
{
    // TODO: sourceBar->openFile (file).
}

void KestralumAudioProcessorEditor::togglePlayback()
{
    // TODO: sourceBar->togglePlayback().
}

void KestralumAudioProcessorEditor::toggleRecording()
{
    // TODO: sourceBar->toggleRecording().
}

} // namespace kestralum
