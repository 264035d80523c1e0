/*
 * Builds and drives the editor: a canvas of fixed design size, scaled to fit the window, holding
 * the header, the preset browser, the fixed panels, a rack of module cards, a source bar and two
 * overlays. The constructor and rebuildInterface both run createControls, then layoutPanels, then
 * renderCanvasBackground; rebuildInterface first tears everything down, and it runs when a tick
 * sees the skin or language counter change. Ticks come from a timer until onVerticalBlank stops it
 * and spaces ticks by activity, which hasSomethingHappened judges from flags it clears as it reads
 * them. Each tick pulls the audio scopes, updates dimming, rate or division visibility, statuses
 * and badges, then ticks the animated components in a fixed order. File-player shortcuts, file
 * drops and keeping the standalone window within its limits also live here.
 */
#include "editor/KestralumAudioProcessorEditor.h"

#include "editor/AboutOverlay.h"
#include "editor/EffectsCardContent.h"
#include "editor/HeaderBar.h"
#include "editor/HelpOverlay.h"
#include "editor/LayerCardContent.h"
#include "editor/MapperCardContent.h"
#include "editor/ModulationCardContent.h"
#include "editor/OverlayKeys.h"
#include "editor/PanelGeometry.h"
#include "editor/PresetBrowser.h"
#include "editor/SourceBar.h"
#include "editor/StandaloneHelpers.h"
#include "editor/SynthCardContent.h"
#include "editor/TuneCardContent.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "ui/Animated.h"
#include "ui/Backdrop.h"
#include "ui/CachedLayer.h"
#include "ui/CircularDisplay.h"
#include "ui/EnvelopeDisplay.h"
#include "ui/KeyboardDisplay.h"
#include "ui/LevelMeter.h"
#include "ui/LfoDisplay.h"
#include "ui/ParameterBinding.h"
#include "ui/SpectrumDisplay.h"
#include "ui/VocoderBandsDisplay.h"
#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"


#include <cmath>
#include <utility>

namespace kestralum
{

namespace
{
    // About 30 ticks a second; it drives ticks only until vertical blanks take over.
    constexpr int timerIntervalMs = 33;
    // A tick is due at the first vertical blank this long after the last one: every second
    // blank at 60 Hz, every third at 100 Hz.
    constexpr double tickSpacingMs = 27.0;
    // At rest a few ticks a second keep the statuses current; anything that happens brings
    // the full rate back at once, and it stays while the window keeps repainting.
    constexpr double restTickSpacingMs = 250.0;
    // After the last sign of activity, ticks keep the full rate for one more second.
    constexpr double activeHoldMs = 1000.0;
    // Ticks that resized waits before re-rendering the backdrop; each new resize restarts the
    // count, so at the active rate the render comes roughly a third of a second after the size
    // settles.
    constexpr int rerenderDelayTicks = 10;
    constexpr int tooltipDelayMs = 650;
    // Time the mouse must rest before the tooltip window is dropped.
    constexpr double tooltipRestMs = 15000.0;
    constexpr juce::juce_wchar cyrillicKaUpper = 0x41a; // on the R key of a Russian layout
    constexpr juce::juce_wchar cyrillicKaLower = 0x43a;
    // Alpha of controls whose switch is off.
    constexpr float dimmedAlpha = 0.45f;
    // Ticks with sound that make up one voicing verdict in updateVoiceStatistics.
    constexpr int statisticsTicks = 120;

    bool isRKey (const juce::KeyPress& key)
    {
        // The key code is upper-cased so that r and R both match; the typed character covers
        // layouts where that key produces another letter.
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        const auto character = key.getTextCharacter();
        const auto upper = juce::CharacterFunctions::toUpperCase (character);

        return code == 'R' || upper == 'R' || upper == cyrillicKaUpper || character == cyrillicKaLower;
    }

} // namespace

//==============================================================================
bool KestralumAudioProcessorEditor::WindowKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Forwards the top-level window's key events so that Space and R work wherever the focus sits
    // in the window.
    return editor.keyPressed (key);
}

bool KestralumAudioProcessorEditor::WindowKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return editor.keyStateChanged (isKeyDown);
}

void KestralumAudioProcessorEditor::MouseEndsFocusFrames::mouseDown (const juce::MouseEvent&)
{
    // A click counts as activity for the tick rate and ends the focus frames that Tab turned on.
    editor.inputSeen = true;

    if (showFocusFrames)
    {
        showFocusFrames = false;
        editor.repaint();
    }
}

void KestralumAudioProcessorEditor::MouseEndsFocusFrames::mouseMove (const juce::MouseEvent& event)
{
    // The framework also sends moves of a still mouse when something changes under it.
    const auto position = event.getScreenPosition();
    // The first event only records a position; later ones count as movement only when the screen
    // position really changed.
    const bool moved = seenPosition && position != lastPosition;
    lastPosition = position;
    seenPosition = true;

    if (moved)
    {
        editor.inputSeen = true;
        // Only real movement may bring the tooltip window back.
        editor.showTooltipsWhileTheMouseMoves();
    }
}

void KestralumAudioProcessorEditor::MouseEndsFocusFrames::mouseDrag (const juce::MouseEvent&)
{
    editor.inputSeen = true;
}

void KestralumAudioProcessorEditor::MouseEndsFocusFrames::mouseWheelMove (const juce::MouseEvent&,
                                                                          const juce::MouseWheelDetails&)
{
    editor.inputSeen = true;
}

void KestralumAudioProcessorEditor::Canvas::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
    {
        // The image was rendered at device scale; undo that so it covers the design canvas.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        CachedLayer::drawVisiblePart (g, backgroundImage, juce::AffineTransform::scale (1.0f / backgroundScale));
    }

    // The sections are painted over the background image; before the first render only they
    // appear.
    SectionHost::paint (g);
}

//==============================================================================
KestralumAudioProcessorEditor::KestralumAudioProcessorEditor (KestralumAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      parameters (p.parameters),
      settings (getUiSettings()),
      settingsMenu (p, *this),
      catalogue (p.parameters),
      statusBoard (p.parameters, p.displayState)
{
    catalogue.setCurrentParent (canvas);

    // The menu's callbacks are wired before any control exists that could open it.
    setUpSettingsMenu();
    setLookAndFeel (&lookAndFeel);

    // Remember the counters now, so the first tick does not rebuild what was just built.
    skinCountSeen = skinChangeCount();
    languageCountSeen = interfaceLanguageChangeCount();

    // Read before layoutPanels, which decides from it whether the preset panel gets space.
    presetPanelVisible = settings->isPresetPanelVisible();

    // The canvas always keeps its design size; resized scales it onto the window with a transform.
    canvas.setBounds (0, 0, kCanvasWidth, kCanvasHeight);
    // Keeps Tab navigation inside the canvas.
    canvas.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    canvas.setOpaque (true);
    addAndMakeVisible (canvas);

    // Controls come first, since layoutPanels positions the components they create.
    createControls();
    layoutPanels();

    // Listening to all children lets a click or move anywhere in the editor count.
    addMouseListener (&mouseEndsFocusFrames, true);

    setResizable (true, true);
    setConstrainer (&sizeConstrainer);
    setSize (1296, 810);

    // resized only queues a delayed render, so the first render is made here and the first paint
    // has a backdrop.
    renderCanvasBackground (canvas, getRenderScale());

    // The editor listens to every parameter; the destructor removes it from each.
    for (auto* parameter : processorRef.getParameters())
        parameter->addListener (this);

    startTimer (timerIntervalMs);
}

KestralumAudioProcessorEditor::~KestralumAudioProcessorEditor()
{
    // The window keeps a pointer to windowKeys, so it is detached if that window still exists.
    if (auto* host = windowKeysHost.getComponent())
        host->removeKeyListener (&windowKeys);

    removeMouseListener (&mouseEndsFocusFrames);

    for (auto* parameter : processorRef.getParameters())
        parameter->removeListener (this);

    stopTimer();
    // Detached so no child is left pointing at the lookAndFeel member once it is destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void KestralumAudioProcessorEditor::resized()
{
    // The factor comes from the width alone; the canvas's height on screen is its design height
    // times the same factor.
    canvas.setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) kCanvasWidth));

    // Re-rendering is costly, so it waits until the size has settled.
    rerenderCountdown = rerenderDelayTicks;
    // Counts as activity so ticks stay at full rate while the countdown runs.
    inputSeen = true;
}

float KestralumAudioProcessorEditor::getRenderScale() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto deviceScale = display != nullptr ? (float) display->scale : 1.0f;
    // The window's scale times the primary display's scale, kept within 0.7 to 3. A window exactly
    // the canvas width on a display of scale 2 gives 2.0.
    return juce::jlimit (0.7f, 3.0f, (float) getWidth() / (float) kCanvasWidth * deviceScale);
}

void KestralumAudioProcessorEditor::renderCanvasBackground (Canvas& target, float scale)
{
    // A language change rebuilds the interface over the same backdrop: the costly render
    // is needed only when the skin, the scale or a panel moved.
    if (target.backgroundImage.isValid() && target.backgroundScale == scale
        && target.backgroundSkin == currentSkinIndex() && target.backgroundPanels == target.panelRects)
    {
        target.repaint();
        return;
    }

    // The cache keys are stored first, so an identical call later returns early.
    target.backgroundScale = scale;
    target.backgroundSkin = currentSkinIndex();
    target.backgroundPanels = target.panelRects;

    auto image = renderBackground (scale);
    // The copy is taken before any panel is drawn, so each glass panel is drawn from the plain
    // backdrop alone, not from panels drawn before it.
    const auto frosted = makeFrostedCopy (image);

    {
        juce::Graphics g (image);
        // Panels are given in design units; this maps them onto the image made at device scale.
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
    // Every repaint of the window passes here: something on screen is moving.
    paintedSinceTick = true;

    // The frame appears only while a file is dragged over the editor or bypass is on; a drag takes
    // the accent colour over the bypass colour.
    if (! dragHover && ! bypassShown)
        return;

    g.setColour (dragHover ? Palette::accent : Palette::danger);
    // Inset four pixels; the clamps keep the size from going negative in a tiny window.
    g.drawRoundedRectangle (4.0f, 4.0f, (float) juce::jmax (0, getWidth() - 8), (float) juce::jmax (0, getHeight() - 8),
                            18.0f, 3.0f);
}

//==============================================================================
bool KestralumAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Any key counts as activity for the tick rate.
    inputSeen = true;

    // An open overlay closes with Escape wherever the keyboard is: the menu that opened it
    // may have handed the focus back elsewhere.
    for (auto* overlay : { static_cast<juce::Component*> (helpOverlay.get()), static_cast<juce::Component*> (aboutOverlay.get()) })
        if (overlay != nullptr && overlay->isVisible() && closeOverlayOnEscape (*overlay, key))
            return true;

    // Tab turns the focus frames on until the next click; the key is not consumed here, so Tab
    // still moves the focus.
    if (key.getKeyCode() == juce::KeyPress::tabKey && ! showFocusFrames)
    {
        showFocusFrames = true;
        repaint();
    }

    // Space is taken only where a file player exists; otherwise it goes on to the host.
    if (key.getKeyCode() == juce::KeyPress::spaceKey && hasFilePlayer())
    {
        togglePlayback();
        return true;
    }

    const auto mods = key.getModifiers();

    // Combinations with Ctrl or Alt are left to the host or window.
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
    // The latch opens only once R is no longer held, so the next press toggles recording again.
    if (! juce::KeyPress::isKeyCurrentlyDown ('R'))
        rKeyLatched = false;

    return false;
}

void KestralumAudioProcessorEditor::parentHierarchyChanged()
{
    // Without a window there are no vertical blanks to tick on.
    if (getPeer() == nullptr && ! isTimerRunning())
        startTimer (timerIntervalMs);

    // The window key listener is needed only where the file player has shortcuts, and only once
    // the editor sits in a window.
    if (! hasFilePlayer() || getParentComponent() == nullptr)
        return;

    auto* top = getTopLevelComponent();

    // Already attached to this window.
    if (top == windowKeysHost.getComponent())
        return;

    // The editor moved to another window: the old one is detached first, so keys are not handled
    // twice.
    if (auto* previous = windowKeysHost.getComponent())
        previous->removeKeyListener (&windowKeys);

    // Space and R then work wherever the keyboard focus is inside the window.
    windowKeysHost = top;
    top->addKeyListener (&windowKeys);
}

//==============================================================================
bool KestralumAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag is accepted if any one of its files is supported.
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
        // Only the first supported file is opened; the rest of the drop is ignored.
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
    ++tickCount;

    // A change in either counter rebuilds once; the seen values are updated before rebuilding.
    if (skinChangeCount() != skinCountSeen || interfaceLanguageChangeCount() != languageCountSeen)
    {
        skinCountSeen = skinChangeCount();
        languageCountSeen = interfaceLanguageChangeCount();
        rebuildInterface();
    }

    // The countdown reaches zero once, one settled interval after the last resize. A change of
    // 0.01 or less keeps the old image: from 1.000 to 1.005, nothing is rendered.
    if (rerenderCountdown > 0 && --rerenderCountdown == 0)
    {
        const auto scale = getRenderScale();

        if (std::abs (scale - canvas.backgroundScale) > 0.01f)
            renderCanvasBackground (canvas, scale);
    }

    // Values a host set on its own threads reach the controls here, on the message thread.
    ParameterBinding::showChangedValues();
    // Panels refresh after the values are shown, so dimming and statuses read the newest
    // parameters.
    refreshPanels();
    dropTooltipWindowWhenTheMouseRests();

    showSettingsNotices();
}

void KestralumAudioProcessorEditor::showSettingsNotices()
{
    // Each thing is said once; all that is known goes into one box, and what comes up while
    // that box is open waits for it, so no notice hides another.
    if (settingsNotice != nullptr)
        return;

    juce::StringArray notices;
    // Each queue is drained until it returns an empty string.
    for (auto notice = settings->takeNotice(); notice.isNotEmpty(); notice = settings->takeNotice())
        notices.add (notice);
    for (auto notice = takeStandaloneSettingsNotice(); notice.isNotEmpty(); notice = takeStandaloneSettingsNotice())
        notices.add (notice);
    // Files the preset list leaves out for their size are named once, and again when others join.
    if (const auto tooLarge = processorRef.presetManager->getTooLargeFiles(); tooLarge != tooLargePresetFilesTold)
    {
        // The whole list is compared: an unchanged list says nothing, and a list that empties is
        // recorded silently, so files that return later are named again.
        tooLargePresetFilesTold = tooLarge;
        if (! tooLarge.isEmpty())
            notices.add (trWith ("These files in your user preset folder are too large to be presets and are not listed: {files}",
                                 { { "files", tooLarge.joinIntoString (", ") } }));
    }

    // The box is kept in settingsNotice, which the early return at the top waits on.
    if (! notices.isEmpty())
        settingsNotice = showStyledMessageBox (juce::MessageBoxIconType::WarningIcon, tr ("Settings"),
                                               notices.joinIntoString ("\n\n"), this);
}

bool KestralumAudioProcessorEditor::hasSomethingHappened()
{
    // Each flag is cleared as it is read; every check is cheap, as it runs at each blank.
    const bool parameter = parameterChanged.exchange (false);
    const bool input = std::exchange (inputSeen, false);
    const bool painted = std::exchange (paintedSinceTick, false);

    // Data waiting in either audio FIFO, or an export in progress, also keeps the full rate.
    return parameter || input || painted
        || processorRef.inputFifo.getNumReady() > 0 || processorRef.outputFifo.getNumReady() > 0
        || (sourceBar != nullptr && sourceBar->isExporting());
}

void KestralumAudioProcessorEditor::onVerticalBlank (double nowMs)
{
    // Once blanks arrive they drive every tick; the timer stays off unless parentHierarchyChanged
    // restarts it.
    stopTimer();

    // Judged before lastActivityMs moves, so the step from rest to activity can be seen.
    const bool wasAtRest = nowMs - lastActivityMs >= activeHoldMs;

    if (hasSomethingHappened())
        lastActivityMs = nowMs;

    const bool active = nowMs - lastActivityMs < activeHoldMs;
    const bool waking = wasAtRest && active; // shown at once, however recent the last rest tick

    // Example: at rest, the last tick at 6400, activity seen at 6500. Waking ticks at once instead
    // of waiting for 6650; then a blank at 6517 is skipped (17 < 27) and one at 6534 ticks.
    if (! waking && nowMs - lastTickMs < (active ? tickSpacingMs : restTickSpacingMs))
        return;

    lastTickMs = nowMs;
    timerCallback();
}

void KestralumAudioProcessorEditor::showTooltipsWhileTheMouseMoves()
{
    // Each real move is stamped; the tooltip window is made only on demand, with a 650 ms delay,
    // and owned by the editor.
    lastMouseMoveMs = juce::Time::getMillisecondCounterHiRes();

    if (tooltipsOn && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
}

void KestralumAudioProcessorEditor::dropTooltipWindowWhenTheMouseRests()
{
    // The window polls the mouse; once the mouse has rested a while, so that any tip has
    // long been read, it goes until the mouse moves over the editor again.
    if (tooltipWindow != nullptr && juce::Time::getMillisecondCounterHiRes() - lastMouseMoveMs > tooltipRestMs)
        tooltipWindow.reset();
}

void KestralumAudioProcessorEditor::rebuildInterface()
{
    // Stored first, so layoutPanels can apply the same layout to the new rack.
    storeModuleLayout();

    // Removed by index from the last child down, so the indices still to be visited stay valid.
    for (int i = canvas.getNumChildComponents(); --i >= 0;)
        canvas.removeChildComponent (i);

    animatedComponents.clear();
    statusesValid = false; // translated, and coloured by the skin
    // The lists holding pointers to controls are emptied before deletePanels frees the components
    // that own them.
    dimmingGroups.clear();
    rateOrDivisionPairs.clear();
    catalogue.clear();
    deletePanels();

    catalogue.setCurrentParent (canvas);

    lookAndFeel.applyPaletteColours();
    // Components still attached, the editor and canvas among them, are told to pick up the new
    // colours.
    sendLookAndFeelChange();

    createControls();
    layoutPanels();
    renderCanvasBackground (canvas, getRenderScale());
}

void KestralumAudioProcessorEditor::togglePresetPanel()
{
    presetPanelVisible = ! presetPanelVisible;
    // Saved in the settings, so the choice holds for the next editor too.
    settings->setPresetPanelVisible (presetPanelVisible);
    layoutPanels();

    // The glass panels moved, so the background cannot wait for the timer.
    renderCanvasBackground (canvas, getRenderScale());
}

//==============================================================================
void KestralumAudioProcessorEditor::createControls()
{
    // Both the constructor and rebuildInterface fill these again from scratch.
    canvas.sections.clear();
    canvas.labels.clear();

    createHeaderBar();
    createPresetBrowser();
    createModuleRack();

    auto& state = processorRef.displayState;

    tuningPanel = std::make_unique<TuningPanel>();
    canvas.addAndMakeVisible (*tuningPanel);
    circularDisplay = std::make_unique<CircularDisplay> (state, parameters, outputScope);
    tuningPanel->addAndMakeVisible (*circularDisplay);
    tuningPanel->createControls (catalogue);

    voicePanel = std::make_unique<VoicePanel>();
    canvas.addAndMakeVisible (*voicePanel);
    const auto sampleRate = processorRef.getSampleRate();
    // The sample rate is 0 until playback is prepared; 44100 stands in until refreshPanels passes
    // the real one.
    spectrumDisplay = std::make_unique<SpectrumDisplay> (inputScope, outputScope, sampleRate > 0.0 ? sampleRate : 44100.0);
    voicePanel->addAndMakeVisible (*spectrumDisplay);
    voicePanel->createControls (catalogue);

    vocoderPanel = std::make_unique<VocoderPanel>();
    canvas.addAndMakeVisible (*vocoderPanel);
    vocoderBandsDisplay = std::make_unique<VocoderBandsDisplay> (state);
    vocoderPanel->addAndMakeVisible (*vocoderBandsDisplay);
    vocoderPanel->createControls (catalogue);

    // The card builders need the cards made by createModuleRack above.
    TuneCardContent::createControls (catalogue, *moduleCards[tuneCard]);
    LayerCardContent::createControls (catalogue, *moduleCards[layerACard], 0);
    LayerCardContent::createControls (catalogue, *moduleCards[layerBCard], 1);
    MapperCardContent::createControls (catalogue, *moduleCards[mapperCard]);

    envelopeDisplay = std::make_unique<EnvelopeDisplay> (parameters, state);
    SynthCardContent::createControls (catalogue, *moduleCards[synthCard], envelopeDisplay.get());

    lfoDisplays[0] = std::make_unique<LfoDisplay> (state, parameters, 0);
    lfoDisplays[1] = std::make_unique<LfoDisplay> (state, parameters, 1);
    ModulationCardContent::createControls (catalogue, *moduleCards[modulationCard], lfoDisplays[0].get(),
                                           lfoDisplays[1].get());

    EffectsCardContent::createControls (catalogue, *moduleCards[effectsCard]);

    // Set back to the canvas after the panel and card builders.
    catalogue.setCurrentParent (canvas);
    keyboardPanel = std::make_unique<KeyboardPanel>();
    canvas.addAndMakeVisible (*keyboardPanel);
    keyboardDisplay = std::make_unique<KeyboardDisplay> (state, parameters, processorRef.keyboardNotes);
    keyboardPanel->addAndMakeVisible (*keyboardDisplay);

    outputPanel = std::make_unique<OutputPanel>();
    canvas.addAndMakeVisible (*outputPanel);
    inputMeter = std::make_unique<LevelMeter> (state, 0);
    outputMeter = std::make_unique<LevelMeter> (state, 1);
    outputPanel->addAndMakeVisible (*inputMeter);
    outputPanel->addAndMakeVisible (*outputMeter);
    outputPanel->createControls (catalogue);

    catalogue.setCurrentParent (canvas);
    createSourceBar();
    createOverlays();

    // Run only after every control exists, so the name lookups find them.
    findTickTargets();

    // The order in which the timer ticks them.
    animatedComponents = { headerBar.get(), presetBrowser.get(), spectrumDisplay.get(), circularDisplay.get(),
                           vocoderBandsDisplay.get(), sourceBar.get(), envelopeDisplay.get(), lfoDisplays[0].get(),
                           lfoDisplays[1].get(), keyboardDisplay.get(), inputMeter.get(), outputMeter.get() };
}

void KestralumAudioProcessorEditor::createModuleRack()
{
    moduleRack = std::make_unique<ModuleRack>();
    // Every change to the rack's layout is saved at once.
    moduleRack->onLayoutChanged = [this] { storeModuleLayout(); };
    canvas.addAndMakeVisible (*moduleRack);

    moduleCards[tuneCard] = std::make_unique<ModuleCard> ("tune", "Tune", Palette::accent, 460);
    moduleCards[layerACard] = std::make_unique<ModuleCard> ("layerA", "Layer A", Palette::accent3, 400);
    moduleCards[layerBCard] = std::make_unique<ModuleCard> ("layerB", "Layer B", Palette::accent2Light, 400);
    moduleCards[mapperCard] = std::make_unique<ModuleCard> ("mapper", "Note Mapper", Palette::accent, 320);
    moduleCards[synthCard] = std::make_unique<ModuleCard> ("synth", "Synthesizer", Palette::accent2, 520);
    moduleCards[modulationCard] = std::make_unique<ModuleCard> ("modulation", "Modulation", Palette::accent2Light, 500);
    moduleCards[effectsCard] = std::make_unique<ModuleCard> ("effects", "Effects", Palette::accent4, 700);

    // The cards join the rack in the order of the card indices.
    for (auto& card : moduleCards)
        moduleRack->addCard (*card);

    // Each card lays out its contents through these when the rack gives it an area.
    moduleCards[tuneCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutTuneCard (area); };
    moduleCards[layerACard]->onLayout = [this] (juce::Rectangle<int> area) { layoutLayerCard (0, area); };
    moduleCards[layerBCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutLayerCard (1, area); };
    moduleCards[mapperCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutMapperCard (area); };
    moduleCards[synthCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutSynthCard (area); };
    moduleCards[modulationCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutModulationCard (area); };
    moduleCards[effectsCard]->onLayout = [this] (juce::Rectangle<int> area) { layoutEffectsCard (area); };
}

//==============================================================================
void KestralumAudioProcessorEditor::layoutPanels()
{
    // The geometry depends on whether a file player exists and whether the preset panel is shown.
    const auto g = PanelGeometry::compute (hasFilePlayer(), presetPanelVisible);

    // These are the glass panels drawn into the backdrop; renderCanvasBackground compares this
    // list to tell whether a panel moved.
    auto& rects = canvas.panelRects;
    rects.clear();
    rects.push_back (g.header());
    rects.push_back (g.voicePanel());
    rects.push_back (g.tuningPanel());
    rects.push_back (g.vocoderPanel());
    rects.push_back (g.rackArea());
    rects.push_back (g.keyboardPanel());
    rects.push_back (g.outputPanel());

    if (g.presetPanelVisible)
        rects.push_back (g.presetPanel());

    if (g.withSourceBar)
        rects.push_back (g.sourceBar());

    const auto makeSection = [] (juce::Rectangle<int> bounds, const juce::String& title, juce::Colour colour)
    {
        Section section;
        section.bounds = bounds;
        section.title = title;
        section.accentColour = colour;
        return section;
    };

    // The tuning section has no title but a status area, filled from the status map under the key
    // "Tune".
    auto tuning = makeSection (g.tuningPanel(), {}, Palette::accent);
    tuning.statusArea = TuningPanel::statusArea (g);
    tuning.statusKey = "Tune";

    canvas.sections = { makeSection (g.voicePanel(), "Voice", Palette::accent3), tuning,
                        makeSection (g.vocoderPanel(), "Vocoder", Palette::accent2),
                        makeSection (g.keyboardPanel(), "Keyboard & Scale", Palette::accent),
                        makeSection (g.outputPanel(), "Output", Palette::accent4) };

    // Each part is skipped when it does not exist.
    if (headerBar != nullptr)
        headerBar->setBounds (g.header());

    if (presetBrowser != nullptr)
    {
        presetBrowser->setBounds (g.presetBrowser());
        presetBrowser->setVisible (g.presetPanelVisible);
    }

    if (voicePanel != nullptr)
        voicePanel->layout (g, catalogue, spectrumDisplay.get());

    if (tuningPanel != nullptr)
        tuningPanel->layout (g, catalogue, circularDisplay.get());

    if (vocoderPanel != nullptr)
        vocoderPanel->layout (g, catalogue, vocoderBandsDisplay.get());

    if (sourceBar != nullptr)
        sourceBar->setBounds (g.sourceBar());

    if (moduleRack != nullptr)
    {
        moduleRack->setBounds (g.moduleRack());

        // An equal layout is not applied again, so an open rack is not relaid.
        const auto stored = settings->getModuleLayout();

        if (stored != moduleRack->getLayoutString())
            moduleRack->applyLayoutString (stored);
    }

    if (keyboardPanel != nullptr)
        keyboardPanel->layout (g, keyboardDisplay.get());

    if (outputPanel != nullptr)
        outputPanel->layout (g, catalogue, inputMeter.get(), outputMeter.get());

    canvas.repaint();
}

void KestralumAudioProcessorEditor::layoutTuneCard (juce::Rectangle<int> area)
{
    TuneCardContent::layout (catalogue, *moduleCards[tuneCard], area);
}

void KestralumAudioProcessorEditor::layoutLayerCard (int layer, juce::Rectangle<int> area)
{
    // Layer 0 uses the Layer A card; any other value uses Layer B.
    LayerCardContent::layout (catalogue, *moduleCards[layer == 0 ? layerACard : layerBCard], area, layer);
}

void KestralumAudioProcessorEditor::layoutMapperCard (juce::Rectangle<int> area)
{
    MapperCardContent::layout (catalogue, *moduleCards[mapperCard], area);
}

void KestralumAudioProcessorEditor::layoutSynthCard (juce::Rectangle<int> area)
{
    SynthCardContent::layout (catalogue, *moduleCards[synthCard], area, envelopeDisplay.get());
}

void KestralumAudioProcessorEditor::layoutModulationCard (juce::Rectangle<int> area)
{
    ModulationCardContent::layout (catalogue, *moduleCards[modulationCard], area, lfoDisplays[0].get(),
                                   lfoDisplays[1].get());
}

void KestralumAudioProcessorEditor::layoutEffectsCard (juce::Rectangle<int> area)
{
    EffectsCardContent::layout (catalogue, *moduleCards[effectsCard], area);
}

//==============================================================================
void KestralumAudioProcessorEditor::createHeaderBar()
{
    headerBar = std::make_unique<HeaderBar> (processorRef);
    headerBar->onSettingsClicked = [this] (juce::Component* button) { showSettingsMenu (button); };
    // The header only reports the click; the layout and the saved setting change here.
    headerBar->onTogglePresetPanel = [this] { togglePresetPanel(); };
    headerBar->onShowUserGuide = [this]
    {
        if (helpOverlay != nullptr)
            helpOverlay->show();
    };
    canvas.addAndMakeVisible (*headerBar);
}

void KestralumAudioProcessorEditor::createPresetBrowser()
{
    presetBrowser = std::make_unique<PresetBrowser> (*processorRef.presetManager);
    presetBrowser->onSaveRequested = [this]
    {
        // The browser's save request opens the header's save dialog.
        if (headerBar != nullptr)
            headerBar->showSavePresetDialog();
    };

    // Hidden until layoutPanels knows whether the preset panel is shown.
    presetBrowser->setVisible (false);
    canvas.addChildComponent (*presetBrowser);
}

void KestralumAudioProcessorEditor::createOverlays()
{
    // The last children, so they cover everything when shown.
    helpOverlay = std::make_unique<HelpOverlay>();
    aboutOverlay = std::make_unique<AboutOverlay>();

    for (auto* overlay : { static_cast<juce::Component*> (helpOverlay.get()), static_cast<juce::Component*> (aboutOverlay.get()) })
    {
        overlay->setVisible (false);
        // Each overlay covers the whole canvas and is added hidden.
        overlay->setBounds (0, 0, kCanvasWidth, kCanvasHeight);
        canvas.addChildComponent (*overlay);
    }
}

void KestralumAudioProcessorEditor::setUpSettingsMenu()
{
    settingsMenu.areTooltipsOn = [this] { return tooltipsOn; };
    settingsMenu.onToggleTooltips = [this]
    {
        // Not stored: every new editor starts with tooltips on.
        tooltipsOn = ! tooltipsOn;

        if (tooltipsOn)
            showTooltipsWhileTheMouseMoves(); // the menu was opened with the mouse
        else
            tooltipWindow.reset();
    };
    settingsMenu.onShowAbout = [this]
    {
        if (aboutOverlay != nullptr)
            aboutOverlay->show();
    };
    settingsMenu.onResetModuleLayout = [this] { resetModuleLayout(); };
    settingsMenu.hasFilePlayer = [this] { return hasFilePlayer(); };
    settingsMenu.getRecordingsFolder = [] { return getRecordingsFolder(); };
    settingsMenu.resizeEditor = [this] (int width, int height) { resizeWithinScreen (width, height); };
    settingsMenu.sizeFits = [this] (int width, int height)
    {
        // The limits are refreshed for the current screen before the size is checked against them.
        sizeConstrainer.followScreen();
        return width <= sizeConstrainer.getMaximumWidth() && height <= sizeConstrainer.getMaximumHeight();
    };
}

void KestralumAudioProcessorEditor::resizeWithinScreen (int width, int height)
{
    // The new size passes through the constrainer; the position is kept.
    setBoundsConstrained (getBounds().withSize (width, height));

    // The window grew around the editor; in the application it is our window to keep on screen.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        sizeConstrainer.moveWindowOntoScreen();
}

void KestralumAudioProcessorEditor::parentSizeChanged()
{
    // The window's own checks only see sizes it is asked for from inside; a window manager's
    // resize arrives as done. It is corrected after it has been handled.
    if (processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone || windowFitPending)
        return;

    // The flag folds a burst of size changes into one fit, run after the current one has been
    // handled.
    windowFitPending = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KestralumAudioProcessorEditor> (this)]
                                     {
                                         // The editor may be gone by the time the call runs.
                                         if (auto* editor = safe.getComponent())
                                         {
                                             editor->windowFitPending = false;
                                             editor->fitWindowToLimits();
                                         }
                                     });
}

void KestralumAudioProcessorEditor::fitWindowToLimits()
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    // Only a window on the desktop with a constrainer, neither full screen nor minimised, is
    // corrected.
    if (window == nullptr || ! window->isOnDesktop() || window->getConstrainer() == nullptr || window->isFullScreen()
        || window->isMinimised())
        return;

    // The window's constrainer checks with the editor's, around the window's own borders.
    const auto current = window->getBounds();
    auto fitted = current;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (current);
    // Called with no edge marked as moving; the display's user area is passed as the limit.
    window->getConstrainer()->checkBounds (fitted, current, display != nullptr ? display->userArea : juce::Rectangle<int>(),
                                           false, false, false, false);
    if (fitted.getWidth() == current.getWidth() && fitted.getHeight() == current.getHeight())
    {
        // The size may already have been brought within the limits (the editor follows the
        // window), but where it grew from outside it may still reach off the screen.
        windowFitRepeats = 0;
        sizeConstrainer.moveWindowOntoScreen();
        return;
    }

    // A window manager that insists on its size gets its way after a few tries.
    windowFitRepeats = current == lastWindowFitFrom ? windowFitRepeats + 1 : 0;
    lastWindowFitFrom = current;
    if (windowFitRepeats >= 3)
        return;

    window->setBounds (current.withSize (fitted.getWidth(), fitted.getHeight()));
    sizeConstrainer.moveWindowOntoScreen();
}

void KestralumAudioProcessorEditor::showSettingsMenu (juce::Component* settingsButton)
{
    settingsMenu.show (settingsButton);
}

void KestralumAudioProcessorEditor::resetModuleLayout()
{
    if (moduleRack == nullptr)
        return;

    // Applied, then reported like any change the user makes, so the default layout is also stored.
    moduleRack->applyLayoutString (kDefaultModuleLayout);

    if (moduleRack->onLayoutChanged)
        moduleRack->onLayoutChanged();
}

void KestralumAudioProcessorEditor::createSourceBar()
{
    // Always made; shown only in the standalone application, where the file player exists.
    sourceBar = std::make_unique<SourceBar> (processorRef, inputScope, exportRenderer);
    // Added hidden where there is no file player.
    sourceBar->setVisible (sourceBar->hasFilePlayer());
    canvas.addChildComponent (*sourceBar);
}

//==============================================================================
void KestralumAudioProcessorEditor::storeModuleLayout()
{
    if (moduleRack != nullptr)
        settings->setModuleLayout (moduleRack->getLayoutString());
}

void KestralumAudioProcessorEditor::deletePanels()
{
    // Freed here; the layout is rebuilt from nothing by createControls.
    headerBar.reset();
    presetBrowser.reset();
    spectrumDisplay.reset();
    circularDisplay.reset();
    vocoderBandsDisplay.reset();
    sourceBar.reset();
    envelopeDisplay.reset();
    lfoDisplays[0].reset();
    lfoDisplays[1].reset();
    keyboardDisplay.reset();
    inputMeter.reset();
    outputMeter.reset();
    moduleRack.reset();

    for (auto& card : moduleCards)
        card.reset();

    helpOverlay.reset();
    aboutOverlay.reset();
    voicePanel.reset();
    tuningPanel.reset();
    vocoderPanel.reset();
    keyboardPanel.reset();
    outputPanel.reset();
}

void KestralumAudioProcessorEditor::findTickTargets()
{
    struct Group
    {
        const char* switchID;
        std::vector<const char*> keys;
    };

    // The controls each switch dims; an LFO without a destination does nothing, so its
    // controls are dimmed too. The switches themselves and "delaySync" are never dimmed.
    static const std::vector<Group> groups {
        { "driveOn", { "drive", "warmth", "driveMix" } },
        { "filterOn", { "filterType", "cutoff", "resonance" } },
        { "chorusOn", { "chorusRate", "chorusDepth", "chorusMix" } },
        { "delayOn", { "delayTime", "delayDiv", "feedback", "delayMix" } },
        { "reverbOn", { "reverbSize", "damping", "reverbMix" } },
        { "eqOn", { "eqLow", "eqMid", "eqHigh" } },
        { "laOn", { "laEngine", "laNote", "laTune", "laFine", "laFormant", "laHarmonics", "laNoise", "laUnison",
                    "laDetune", "laPan", "laGain" } },
        { "lbOn", { "lbEngine", "lbNote", "lbTune", "lbFine", "lbFormant", "lbHarmonics", "lbNoise", "lbUnison",
                    "lbDetune", "lbPan", "lbGain" } },
        { "lfo1Dest", { "lfo1Shape", "lfo1Rate", "lfo1Sync", "lfo1Div", "lfo1Depth", "lfo1Amount" } },
        { "lfo2Dest", { "lfo2Shape", "lfo2Rate", "lfo2Sync", "lfo2Div", "lfo2Depth", "lfo2Amount" } },
    };

    // The controls live until the next rebuild, so the tick keeps them instead of looking
    // each key up by name on every tick.
    dimmingGroups.clear();

    for (const auto& group : groups)
    {
        // Keys without a control are skipped, so a group may be empty while its switch is still
        // read.
        DimmingGroup found { group.switchID, {} };

        for (const auto* key : group.keys)
            if (auto* control = catalogue.findControl (key))
                found.controls.push_back (control);

        dimmingGroups.push_back (std::move (found));
    }

    rateOrDivisionPairs.clear();

    for (const auto& [syncID, rateKey, divisionKey] : { std::array<const char*, 3> { "delaySync", "delayTime", "delayDiv" },
                                                          std::array<const char*, 3> { "lfo1Sync", "lfo1Rate", "lfo1Div" },
                                                          std::array<const char*, 3> { "lfo2Sync", "lfo2Rate", "lfo2Div" } })
        rateOrDivisionPairs.push_back ({ syncID, catalogue.findControl (rateKey), catalogue.findControl (divisionKey) });
}

void KestralumAudioProcessorEditor::dimUnlessEnabled (const DimmingGroup& group)
{
    // An on switch is a raw value above 0.5.
    const auto alpha = statusBoard.rawParameterValue (group.switchID) > 0.5f ? 1.0f : dimmedAlpha;

    // Components keep their alpha as a byte, so compare in bytes.
    const auto alphaByte = juce::roundToInt (alpha * 255.0f);

    for (auto* control : group.controls)
        if (juce::roundToInt (control->getAlpha() * 255.0f) != alphaByte)
            control->setAlpha (alpha);
}

void KestralumAudioProcessorEditor::showRateOrDivision (const RateOrDivision& pair)
{
    // With sync on the division control shows and the rate hides; with sync off the reverse.
    const auto sync = statusBoard.rawParameterValue (pair.syncID) > 0.5f;

    if (pair.rate != nullptr)
        pair.rate->setVisible (! sync);

    if (pair.division != nullptr)
        pair.division->setVisible (sync);
}

void KestralumAudioProcessorEditor::updateVoiceStatistics()
{
    const auto& state = processorRef.displayState;
    // The louder of the two input peaks decides whether the tick has sound.
    const auto level = juce::jmax (state.inputPeak[0].load(), state.inputPeak[1].load());

    // Silent ticks count for nothing: the verdict covers 120 ticks of sound.
    if (level <= 0.01f)
        return;

    ++countedTicks;

    if (state.hasPitch.load())
        ++voicedTicks;

    if (countedTicks >= statisticsTicks)
    {
        // No clear voice when fewer than 35% of the counted ticks had a pitch. Of 120 ticks, 41
        // voiced gives 4100 < 4200, so it is true; 42 voiced gives 4200 and false. Both counters
        // then restart.
        noClearVoice = voicedTicks * 100 < countedTicks * 35;
        countedTicks = 0;
        voicedTicks = 0;
    }
}

void KestralumAudioProcessorEditor::applyStatusesAndBadges()
{
    // The texts are worked out again only when what they depend on has changed; they are
    // applied on every tick, since a card's layout may have made its sections afresh.
    const auto inputs = statusBoard.readInputs (bypassShown, noClearVoice);

    // Statuses are remade on a change, and after a rebuild has cleared statusesValid.
    if (inputs != statusInputs || ! statusesValid)
    {
        statusInputs = inputs;
        statusesValid = true;
        statuses = statusBoard.makeStatusMap (bypassShown, noClearVoice);

        for (auto index : { layerACard, layerBCard, synthCard, modulationCard, effectsCard })
            if (auto* card = moduleCards[index].get())
                badges[index] = statusBoard.badgeText (card->key);
    }

    // Written to the canvas sections and to every card's content.
    StatusBoard::applyStatusTexts (statuses, canvas);

    for (auto& card : moduleCards)
        if (card != nullptr)
            StatusBoard::applyStatusTexts (statuses, card->content);

    for (auto index : { layerACard, layerBCard, synthCard, modulationCard, effectsCard })
        if (auto* card = moduleCards[index].get())
            card->setBadgeText (badges[index]);
}

void KestralumAudioProcessorEditor::refreshPanels()
{
    // The FIFOs are drained on every tick, even when nothing is shown from them.
    inputScope.pullFrom (processorRef.inputFifo);
    outputScope.pullFrom (processorRef.outputFifo);

    if (spectrumDisplay != nullptr && processorRef.getSampleRate() > 0.0)
        spectrumDisplay->sampleRate = processorRef.getSampleRate();

    for (const auto& pair : rateOrDivisionPairs)
        showRateOrDivision (pair);

    for (const auto& group : dimmingGroups)
        dimUnlessEnabled (group);

    // A repaint only when bypass changes, for the frame paintOverChildren draws.
    const auto bypassOn = statusBoard.rawParameterValue ("bypass") > 0.5f;

    if (bypassOn != bypassShown)
    {
        bypassShown = bypassOn;
        repaint();
    }

    updateVoiceStatistics();
    applyStatusesAndBadges();

    // Ticked last, so the displays see the scopes and statuses of this same tick.
    for (auto* component : animatedComponents)
        component->tick();
}

bool KestralumAudioProcessorEditor::hasFilePlayer() const
{
    // False until the source bar has been made.
    return sourceBar != nullptr && sourceBar->hasFilePlayer();
}

bool KestralumAudioProcessorEditor::isSupportedAudioFile (const juce::String& path) const
{
    // Dropped paths come from the system as they are; no need to resolve them to check a name.
    return sourceBar != nullptr && sourceBar->isSupportedAudioFile (juce::File::createFileWithoutCheckingPath (path));
}

void KestralumAudioProcessorEditor::openAudioFile (const juce::File& file)
{
    if (sourceBar != nullptr)
        sourceBar->openFile (file);
}

void KestralumAudioProcessorEditor::togglePlayback()
{
    if (sourceBar != nullptr)
        sourceBar->togglePlayback();
}

void KestralumAudioProcessorEditor::toggleRecording()
{
    if (sourceBar != nullptr)
        sourceBar->toggleRecording();
}

} // namespace kestralum
