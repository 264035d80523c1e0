#pragma once

#include "ui/CustomLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace kestralum
{

class KestralumAudioProcessor;
class UiSettings;

// The window content of the plug-in and of the standalone application. Everything
// lives on a 1440 x 900 design canvas that is scaled to the window; the canvas
// background is rendered once into an image and drawn from there.
class KestralumAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::FileDragAndDropTarget,
                                      public juce::Timer
{
public:
    explicit KestralumAudioProcessorEditor (KestralumAudioProcessor& processor);
    ~KestralumAudioProcessorEditor() override;

    // The design surface: every panel, control and display lives inside it.
    // TODO: derive from SectionHost once the module rack exists, and paint its sections after the image.
    class Canvas : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;

        std::vector<juce::Rectangle<int>> panelRects; // glass panels, in design units
        float backgroundScale = 1.0f;
        juce::Image backgroundImage;
    };

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    // Pixel scale of the canvas on the current screen, 0.7 .. 3.0.
    float getRenderScale() const;

    void renderCanvasBackground (Canvas& target, float scale);

    // Frees and re-creates every panel and control (after a skin or language change).
    void rebuildInterface();

    void togglePresetPanel();

    bool isPresetPanelVisible() const noexcept { return presetPanelVisible; }
    const Canvas& getCanvas() const noexcept { return canvas; }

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

        KestralumAudioProcessorEditor& editor;
    };

    void createControls();
    void layoutPanels();

    // Hooks into the panels that the shell hosts; each stays inert until its panel exists.
    void storeModuleLayout();
    void deletePanels();
    void refreshPanels();
    bool hasFilePlayer() const;
    bool isSupportedAudioFile (const juce::String& path) const;
    void openAudioFile (const juce::File& file);
    void togglePlayback();
    void toggleRecording();

    KestralumAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;
    std::shared_ptr<UiSettings> settings;
    CustomLookAndFeel lookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    // TODO: exportRenderer (the offline renderer) goes here, before the canvas.
    Canvas canvas;
    juce::Component* currentParent = nullptr;
    // TODO: inputScope and outputScope, then the header bar, preset browser, displays, source bar and meters.

    bool rKeyLatched = false;
    WindowKeys windowKeys { *this };
    juce::Component::SafePointer<juce::Component> windowKeysHost;
    MouseEndsFocusFrames mouseEndsFocusFrames { *this };
    // TODO: the help and about overlays, the module rack and its seven cards.

    std::vector<std::unique_ptr<juce::Component>> ownedControls;
    std::map<juce::String, juce::Component*> controlsByKey;
    // TODO: animatedComponents, the components the timer ticks.

    bool presetPanelVisible = true;
    bool dragHover = false;
    bool bypassShown = false;
    bool noClearVoice = false;
    int countedTicks = 0;
    int voicedTicks = 0;
    int skinCountSeen = 0;
    int languageCountSeen = 0;
    int rerenderCountdown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestralumAudioProcessorEditor)
};

} // namespace kestralum
