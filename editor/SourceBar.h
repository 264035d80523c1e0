#pragma once

#include "engine/fileio/BackgroundFileOpener.h"
#include "ui/Animated.h"
#include "ui/IconButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kestralum
{

class DetachableReader;
class FilePlayer;
class KestralumAudioProcessor;
class OfflineRenderer;
class Recorder;
class ShortFileDecoder;
class UiSettings;
struct ScopeRing;

// The standalone application's input strip: live input or an audio file, the file transport
// with its waveform, the microphone switch, recording, export, the audio device settings and
// a line for short messages. In a plug-in it is built empty and stays out of the way.
class SourceBar : public juce::Component, public Animated
{
public:
    // The renderer and the scope belong to the editor and must outlive the bar.
    SourceBar (KestralumAudioProcessor& processor, const ScopeRing& inputScope, OfflineRenderer& exportRenderer);
    ~SourceBar() override;

    void togglePlayback();
    void toggleRecording();
    // Starts opening file off the message thread and returns at once: true when the open
    // started. The file plays once it is open; a failure is said in a message box.
    bool openFile (const juce::File& file);
    bool isOpening() const noexcept;
    const juce::File& getFileBeingOpened() const noexcept { return fileBeingOpened; }
    bool isSupportedAudioFile (const juce::File& file) const;
    void chooseFileToOpen();
    void setInputSource (int source);
    void exportClicked();
    void seekToX (int x);
    void showMessage (const juce::String& title, const juce::String& text);

    // The export dialog's result: renders `input` through the live sound into `output`.
    void startExport (const juce::File& input, const juce::File& output);
    void exportFinished (bool ok, const juce::String& message);
    std::function<void (bool, juce::String)> makeExportCallback();

    void tick() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    bool hasFilePlayer() const noexcept { return filePlayer != nullptr; }
    const juce::String& getMessageText() const noexcept { return messageText; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Rectangle<int> getWaveArea() const noexcept { return waveArea; }
    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }
    // "position / length", the length marked while it is still a header's claim.
    juce::String getTimeText() const;
    bool isExporting() const;

    // Replaces the message box (title, text) when set; without it an alert window opens.
    std::function<void (const juce::String& title, const juce::String& text)> onMessageBox;

    // Replaces the yes/no question when set; answer(true) goes ahead.
    std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)> onConfirm;

    // Milliseconds for message lifetimes; the system's clock when not set.
    std::function<double()> clock;

    static constexpr int historyLength = 240;
    static constexpr int textColumnWidth = 92;

private:
    void switchToFileInput();
    // The rate audio arrives at; 0 while no device runs.
    double runningSampleRate() const;
    void renderExport (const juce::File& input, const juce::File& output);
    void askToConfirm (const juce::String& title, const juce::String& text, std::function<void (bool)> answer);
    void paintWaveform (juce::Graphics& g, juce::Rectangle<float> area);
    void paintLiveScope (juce::Graphics& g, juce::Rectangle<float> area);
    void paintMessage (juce::Graphics& g);
    void paintRecordingPill (juce::Graphics& g);
    void repaintWaveAreaIfChanged();
    double now() const;
    // The current message leaves after this long; 0 keeps it until it is replaced.
    void keepMessageFor (double milliseconds);

public:
    KestralumAudioProcessor& processor;
    const ScopeRing& inputScope;
    OfflineRenderer& exportRenderer;
    FilePlayer* const filePlayer;
    Recorder* const recorder;
    std::shared_ptr<UiSettings> uiSettings;

    juce::TextButton liveButton, fileButton;
    IconButton openButton, playButton, stopButton, loopButton, micButton, recordButton, exportButton;
    juce::TextButton audioSettingsButton;

    std::unique_ptr<juce::AudioThumbnailCache> thumbnailCache;
    std::unique_ptr<juce::AudioThumbnail> thumbnail; // of the loaded file, on a thread of its own
    std::unique_ptr<juce::FileChooser> chooser;

private:
    // Replaces the overview with one read through reader (empty without one), drawing the
    // file's first maxFrames at most (all it claims when negative).
    void showWaveformOf (const juce::File& file, std::unique_ptr<juce::AudioFormatReader> reader,
                         juce::int64 maxFrames = -1);
    // Opens the loaded file for its overview in the background, then shows it as above.
    void openWaveformOf (const juce::File& file, juce::int64 maxFrames);
    void retireWaveform();
    void openFinished (BackgroundFileOpener::Result opened);

    std::unique_ptr<BackgroundFileOpener> opener;
    juce::File fileBeingOpened; // while the player's open is under way

    std::unique_ptr<ShortFileDecoder> waveformDecoder;
    std::unique_ptr<juce::AudioBuffer<float>> thumbnailAudio; // a short file, which thumbnail reads from memory
    juce::int64 waveformFrames = 0; // the length the overview was made for
    DetachableReader* thumbnailReader = nullptr;              // what thumbnail reads a long file through, owned by it
    juce::Rectangle<int> waveArea, statusArea;
    juce::String messageText, statusText;
    std::array<float, historyLength> levelHistory {};
    int levelWrite = 0, recordBlinkTicks = 0, statusCountdown = 0;
    int refusedStatesSeen = 0; // the processor's count of refused states last seen
    double messageExpiryMs = 0.0; // 0: the message stays until replaced
    bool playingShown = false, microphoneShown = true, inputActiveShown = true;
    std::array<float, 1470> scopeScratch {};
    // What the wave area showed at its last repaint, besides a moving live history.
    std::array<double, 8> shownWave {};
    juce::String shownMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceBar)
};

} // namespace kestralum
