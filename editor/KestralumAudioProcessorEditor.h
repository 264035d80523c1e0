#pragma once

#include "editor/ControlCatalogue.h"
#include "editor/EditorSizeConstrainer.h"
#include "editor/SettingsMenu.h"
#include "editor/KeyboardPanel.h"
#include "editor/ModuleCard.h"
#include "editor/ModuleRack.h"
#include "editor/OutputPanel.h"
#include "editor/SectionHost.h"
#include "editor/StatusBoard.h"
#include "editor/TuningPanel.h"
#include "editor/VocoderPanel.h"
#include "editor/VoicePanel.h"
#include "engine/fileio/OfflineRenderer.h"
#include "ui/Backdrop.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/ScopeRing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestralum
{

struct Animated;
class CircularDisplay;
class EnvelopeDisplay;
class HeaderBar;
class PresetBrowser;
class SourceBar;
class HelpOverlay;
class AboutOverlay;
class KestralumAudioProcessor;
class KeyboardDisplay;
class LevelMeter;
class LfoDisplay;
class SpectrumDisplay;
class UiSettings;
class VocoderBandsDisplay;
struct PanelGeometry;

// The window content of the plug-in and of the standalone application. Everything
// lives on a 1440 x 900 design canvas that is scaled to the window; the canvas
// background is rendered once into an image and drawn from there.
class KestralumAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::FileDragAndDropTarget,
                                      public juce::Timer,
                                      private juce::AudioProcessorParameter::Listener
{
public:
    explicit KestralumAudioProcessorEditor (KestralumAudioProcessor& processor);
    ~KestralumAudioProcessorEditor() override;

    // The design surface: every panel, control and display lives inside it. It paints
    // the panel titles and status lines over the pre-rendered background.
    class Canvas : public SectionHost
    {
    public:
        void paint (juce::Graphics& g) override;

        std::vector<juce::Rectangle<int>> panelRects; // glass panels, in design units
        float backgroundScale = 1.0f;
        juce::Image backgroundImage;
        // What backgroundImage was rendered from: the skin and the panels (the scale is above).
        int backgroundSkin = -1;
        std::vector<juce::Rectangle<int>> backgroundPanels;
    };

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void parentSizeChanged() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    // Called at every vertical blank of the window: ticks at full rate while anything
    // happens (sound, input, a parameter, a repaint) and a few times a second at rest.
    void onVerticalBlank (double nowMs);
    int getTickCount() const noexcept { return tickCount; }

    // Pixel scale of the canvas on the current screen, 0.7 .. 3.0.
    float getRenderScale() const;

    void renderCanvasBackground (Canvas& target, float scale);

    // Frees and re-creates every panel and control (after a skin or language change).
    void rebuildInterface();

    void togglePresetPanel();

    // Sets the editor's size, limited to the listed sizes and to what fits on the screen.
    void resizeWithinScreen (int width, int height);

    // In the application: brings a window that was sized from outside (by the window manager)
    // back within the editor's limits, with the editor filling it.
    void fitWindowToLimits();

    // Opens the settings menu next to the header bar's settings button.
    void showSettingsMenu (juce::Component* settingsButton);

    bool isPresetPanelVisible() const noexcept { return presetPanelVisible; }
    const Canvas& getCanvas() const noexcept { return canvas; }

    // The control registered under a key (parameter ID or "tune.correct" ...), or null.
    juce::Component* findControl (const juce::String& key) const { return catalogue.findControl (key); }
    const ControlCatalogue& getControlCatalogue() const noexcept { return catalogue; }

    ModuleRack* getModuleRack() const noexcept { return moduleRack.get(); }
    // Cards in the order layerA, layerB, mapper, synth, modulation, effects, tune.
    ModuleCard* getModuleCard (size_t index) const noexcept { return moduleCards[index].get(); }
    const std::vector<Animated*>& getAnimatedComponents() const noexcept { return animatedComponents; }
    HeaderBar* getHeaderBar() const noexcept { return headerBar.get(); }
    PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    HelpOverlay* getHelpOverlay() const noexcept { return helpOverlay.get(); }
    AboutOverlay* getAboutOverlay() const noexcept { return aboutOverlay.get(); }
    SourceBar* getSourceBar() const noexcept { return sourceBar.get(); }
    bool areTooltipsShown() const noexcept { return tooltipsOn; }
    SettingsMenu& getSettingsMenu() noexcept { return settingsMenu; }
    const ScopeRing& getInputScope() const noexcept { return inputScope; }
    const ScopeRing& getOutputScope() const noexcept { return outputScope; }
    bool hasNoClearVoice() const noexcept { return noClearVoice; }

    enum CardIndex : size_t
    {
        layerACard = 0,
        layerBCard,
        mapperCard,
        synthCard,
        modulationCard,
        effectsCard,
        tuneCard,
        numCards
    };

private:
    struct WindowKeys : public juce::KeyListener
    {
        explicit WindowKeys (KestralumAudioProcessorEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;

        KestralumAudioProcessorEditor& editor;
    };

    struct MouseEndsFocusFrames : public juce::MouseListener
    {
        explicit MouseEndsFocusFrames (KestralumAudioProcessorEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        KestralumAudioProcessorEditor& editor;
        juce::Point<int> lastPosition;
        bool seenPosition = false;
    };

    void parameterValueChanged (int, float) override { parameterChanged.store (true); }
    void parameterGestureChanged (int, bool) override {}
    bool hasSomethingHappened();
    void showTooltipsWhileTheMouseMoves();
    void dropTooltipWindowWhenTheMouseRests();
    void showSettingsNotices();
    void createControls();
    void createModuleRack();
    void layoutPanels();
    void layoutTuneCard (juce::Rectangle<int> area);
    void layoutLayerCard (int layer, juce::Rectangle<int> area);
    void layoutMapperCard (juce::Rectangle<int> area);
    void layoutSynthCard (juce::Rectangle<int> area);
    void layoutModulationCard (juce::Rectangle<int> area);
    void layoutEffectsCard (juce::Rectangle<int> area);

    void createHeaderBar();
    void createPresetBrowser();
    void createOverlays();
    void createSourceBar();
    void setUpSettingsMenu();
    void resetModuleLayout();

    void storeModuleLayout();
    void deletePanels();
    void refreshPanels();
    // Controls a switch dims while it is off.
    struct DimmingGroup
    {
        const char* switchID;
        std::vector<juce::Component*> controls;
    };

    // A tempo-synced pair: the rate shows while the sync is off, the division while it is on.
    struct RateOrDivision
    {
        const char* syncID;
        juce::Component* rate;
        juce::Component* division;
    };

    void findTickTargets();
    void dimUnlessEnabled (const DimmingGroup& group);
    void showRateOrDivision (const RateOrDivision& pair);
    void updateVoiceStatistics();
    void applyStatusesAndBadges();
    bool hasFilePlayer() const;
    bool isSupportedAudioFile (const juce::String& path) const;
    void openAudioFile (const juce::File& file);
    void togglePlayback();
    void toggleRecording();

    KestralumAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;
    // From the smallest size the settings menu lists up to what the screen's work area holds.
    EditorSizeConstrainer sizeConstrainer { *this,
                                            { juce::roundToInt (kCanvasWidth * kInterfaceScales.front()),
                                              juce::roundToInt (kCanvasHeight * kInterfaceScales.front()) },
                                            { 2 * kCanvasWidth, 2 * kCanvasHeight },
                                            (double) kCanvasWidth / kCanvasHeight };
    std::shared_ptr<UiSettings> settings;
    juce::Component::SafePointer<juce::Component> settingsNotice; // the box while it is open
    juce::StringArray tooLargePresetFilesTold;
    CustomLookAndFeel lookAndFeel;
    bool tooltipsOn = true;
    // Made while the mouse moves over the editor: a window at rest under a still mouse has
    // no tip to show and would only poll the mouse.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    double lastMouseMoveMs = 0.0;
    SettingsMenu settingsMenu; // the gear button's menu; survives rebuilds
    OfflineRenderer exportRenderer; // the source bar's export thread; lives as long as the editor
    Canvas canvas;
    ScopeRing inputScope {};
    ScopeRing outputScope {};
    std::unique_ptr<HeaderBar> headerBar;
    std::unique_ptr<PresetBrowser> presetBrowser;
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    std::unique_ptr<CircularDisplay> circularDisplay;
    std::unique_ptr<VocoderBandsDisplay> vocoderBandsDisplay;
    std::unique_ptr<SourceBar> sourceBar;
    std::unique_ptr<EnvelopeDisplay> envelopeDisplay;
    std::array<std::unique_ptr<LfoDisplay>, 2> lfoDisplays;
    std::unique_ptr<KeyboardDisplay> keyboardDisplay;
    std::unique_ptr<LevelMeter> inputMeter, outputMeter;

    bool rKeyLatched = false;
    WindowKeys windowKeys { *this };
    juce::Component::SafePointer<juce::Component> windowKeysHost;
    MouseEndsFocusFrames mouseEndsFocusFrames { *this };
    std::unique_ptr<HelpOverlay> helpOverlay;
    std::unique_ptr<AboutOverlay> aboutOverlay;
    std::unique_ptr<ModuleRack> moduleRack;
    std::array<std::unique_ptr<ModuleCard>, numCards> moduleCards;
    std::unique_ptr<VoicePanel> voicePanel;
    std::unique_ptr<TuningPanel> tuningPanel;
    std::unique_ptr<VocoderPanel> vocoderPanel;
    std::unique_ptr<KeyboardPanel> keyboardPanel;
    std::unique_ptr<OutputPanel> outputPanel;

    ControlCatalogue catalogue; // every parameter control, by key; puts new controls into its current parent
    std::vector<Animated*> animatedComponents; // ticked in this order
    std::vector<DimmingGroup> dimmingGroups;
    std::vector<RateOrDivision> rateOrDivisionPairs;
    StatusBoard statusBoard;
    StatusBoard::Inputs statusInputs {};
    StatusMap statuses;
    std::array<juce::String, numCards> badges;
    bool statusesValid = false;

    bool presetPanelVisible = true;
    bool dragHover = false;
    bool bypassShown = false;
    bool noClearVoice = false;
    int countedTicks = 0;
    int voicedTicks = 0;
    int skinCountSeen = 0;
    int languageCountSeen = 0;
    int rerenderCountdown = 0;
    bool windowFitPending = false;
    juce::Rectangle<int> lastWindowFitFrom; // a window size already corrected once
    int windowFitRepeats = 0;
    double lastTickMs = 0.0;
    double lastActivityMs = 0.0;
    int tickCount = 0;
    bool inputSeen = false;
    bool paintedSinceTick = false;
    std::atomic<bool> parameterChanged { false }; // set on any thread

    // The refresh tick rides on the window's own repaint cycle, so an editor at rest adds no
    // wake-ups of its own; the timer stands in only while the editor has no window.
    juce::VBlankAttachment verticalBlank { this, [this] { onVerticalBlank (juce::Time::getMillisecondCounterHiRes()); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestralumAudioProcessorEditor)
};

} // namespace kestralum
