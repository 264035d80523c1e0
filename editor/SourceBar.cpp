/*
 * Drives the standalone source bar: a live/file choice, transport, microphone, record, export and
 * audio settings buttons, a device status line, and a wave area that shows either the loaded
 * file's overview with a playhead or a scrolling peak history of the live input. The editor calls
 * tick() repeatedly; it samples the input scope into a ring buffer, polls the player, recorder and
 * processor atomics, expires timed messages and repaints the wave area only when a snapshot of
 * what it shows has changed. Files open through BackgroundFileOpener, whose callbacks reach the
 * bar through SafePointers, and the overview reads through a reader of its own.
 * processor.inputSource (1 for file, anything else live) is shared with the engine and decides
 * what paint and the mouse handlers do. Without a file player the bar lays out, paints and handles
 * nothing.
 */
#include "editor/SourceBar.h"

#include "editor/DialogAnchor.h"
#include "editor/RetiredThumbnails.h"
#include "editor/StandaloneHelpers.h"
#include "engine/fileio/DetachableReader.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/OfflineRenderer.h"
#include "engine/fileio/Recorder.h"
#include "engine/fileio/ShortFileDecoder.h"
#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/ScopeRing.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"
#include "ui/UiSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestralum
{
namespace
{
// Set to true on the two source buttons only.
const juce::Identifier flatProperty { "flat" };

// Shared by the live and file buttons, so turning one on turns the other off.
constexpr int sourceRadioGroup = 2;
// Message lifetimes are real time: the editor ticks a few times a second only while at rest.
constexpr double savedMessageMs = 5000.0;
constexpr double microphoneHintMs = 10000.0;
constexpr double failureMessageMs = 10000.0;
// The device status text and the standalone window's translation are refreshed once every this
// many ticks.
constexpr int statusRefreshTicks = 15;
// With 30 and 20, the record button is lit for ticks 0 to 19 of each cycle and dark for ticks 20
// to 29.
constexpr int blinkPeriodTicks = 30;
constexpr int blinkLitTicks = 20;
// The rightmost 47 bars of the live history are drawn in the accent colour, the older ones greyed.
constexpr int newestBars = 47;

// Depth first: each child is given to the action before its own children are walked.
void forEachDescendant (juce::Component& parent, const std::function<void (juce::Component&)>& action)
{
    for (auto* child : parent.getChildren())
    {
        action (*child);
        forEachDescendant (*child, action);
    }
}

// A text field keeps Escape to itself, so while the file name field has the keyboard the
// dialog's Cancel never hears it: there Escape cancels the dialog as Cancel does.
void letEscapeCancelFileDialog()
{
    // Only the modal component current at the moment of the call is searched, so this must run
    // after the chooser has been launched.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    if (dialog == nullptr)
        return;

    juce::Component::SafePointer<juce::Button> cancel;
    forEachDescendant (*dialog, [&cancel] (juce::Component& c)
    {
        // The button is found by its translated caption, so it must be looked up with the same
        // TRANS key the dialog uses.
        if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && button->getButtonText() == TRANS ("Cancel"))
            cancel = button;
    });
    if (cancel == nullptr)
        return;

    // The SafePointer is captured by value, so each handler can tell later whether the button
    // still exists.
    forEachDescendant (*dialog, [cancel] (juce::Component& c)
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
            field->onEscapeKey = [cancel, previous = field->onEscapeKey]
            {
                if (previous)
                    previous();
                // The dialog may be closing or gone by then, so the button must still exist and
                // show.
                if (auto* button = cancel.getComponent(); button != nullptr && button->isShowing())
                    button->triggerClick();
            };
    });
}

// A radius of half the height gives fully round ends; the outline is one pixel wide.
void fillPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour outline)
{
    const auto radius = area.getHeight() / 2.0f;
    g.setColour (fill);
    g.fillRoundedRectangle (area, radius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, radius, 1.0f);
}
} // namespace

// Every member is built even in a host, but only the standalone path (a file player exists) wires,
// shows and lays out the controls.
SourceBar::SourceBar (KestralumAudioProcessor& processorToUse, const ScopeRing& inputScopeToUse,
                      OfflineRenderer& exportRendererToUse)
    : processor (processorToUse),
      inputScope (inputScopeToUse),
      exportRenderer (exportRendererToUse),
      filePlayer (processorToUse.filePlayer.get()),
      recorder (processorToUse.recorder.get()),
      uiSettings (getUiSettings()),
      liveButton ("Live input"),
      fileButton ("Audio file"),
      openButton (IconButton::openFile, "Open an audio file (or drag one onto the window)", false),
      playButton (IconButton::play, "Play / pause (Space)", false),
      stopButton (IconButton::stop, "Stop and return to the start", false),
      loopButton (IconButton::loop, "Loop the file", false),
      micButton (IconButton::microphone,
                 "Microphone on or off. Use headphones: speakers feed back into the microphone", false),
      recordButton (IconButton::record,
                    "Record (R): what you hear goes straight into a new file in Music/KESTRALUM", false),
      exportButton (IconButton::exportFile,
                    "Export: render the file through the current settings into a new WAV file", false),
      audioSettingsButton ("Audio Settings")
{
    // Inside a plug-in host there is nothing to drive: the bar stays empty and click-through.
    if (filePlayer == nullptr)
    {
        // Neither the bar nor its children take clicks, so they reach what lies behind it.
        setInterceptsMouseClicks (false, false);
        return;
    }

    // The opener decodes with the player's own format manager, so it opens the same formats the
    // player can.
    opener = std::make_unique<BackgroundFileOpener> (filePlayer->shareFormatManager());
    // An empty overview is made at once so paintWaveform can always dereference thumbnail once a
    // file is present.
    showWaveformOf ({}, nullptr);
    // A reopened editor reads the loaded file's overview in the background.
    if (filePlayer->hasFile())
        openWaveformOf (filePlayer->getCurrentFile(), -1);

    const std::pair<juce::TextButton*, const char*> sources[] {
        { &liveButton, "Process the microphone or line input" },
        { &fileButton, "Process an audio file: a voice track or a song" },
    };
    for (const auto& [button, tooltip] : sources)
    {
        button->setRadioGroupId (sourceRadioGroup, juce::dontSendNotification);
        button->getProperties().set (flatProperty, true);
        button->setClickingTogglesState (true);
        // A button's name is the untranslated key; only its caption and tooltip are translated.
        button->setButtonText (tr (button->getName()));
        button->setTooltip (tr (tooltip));
        addAndMakeVisible (*button);
    }
    // Only the button that turns on acts, so a click that leaves it off changes nothing.
    liveButton.onClick = [this] {
        if (liveButton.getToggleState())
            setInputSource (0);
    };
    fileButton.onClick = [this] {
        if (fileButton.getToggleState())
            setInputSource (1);
    };

    for (auto* button : { &openButton, &playButton, &stopButton, &loopButton, &micButton, &recordButton, &exportButton })
        addAndMakeVisible (*button);
    // The microphone button exists in the layout only in the standalone application; resized()
    // skips it when hidden.
    micButton.setVisible (isStandalone());

    // The saved setting is applied to the device and remembered as shown, so the first tick sees
    // no change to save back.
    microphoneShown = uiSettings->isMicrophoneOn();
    setMicrophoneEnabled (microphoneShown);
    micButton.setActive (microphoneShown);
    // The headphones hint is shown only while the microphone starts on and
    // uiSettings->takeMicrophoneHint() returns true.
    if (microphoneShown && isStandalone() && uiSettings->takeMicrophoneHint())
    {
        messageText = tr ("The microphone is on. Use headphones: speakers feed back into it");
        keepMessageFor (microphoneHintMs);
    }

    openButton.onClick = [this] { chooseFileToOpen(); };
    playButton.onClick = [this] { togglePlayback(); };
    stopButton.onClick = [this] { filePlayer->stopAndRewind(); };
    // The button's lit state follows the value just given to the player.
    loopButton.onClick = [this] {
        const bool loop = ! filePlayer->isLooping();
        filePlayer->setLooping (loop);
        loopButton.setActive (loop);
    };
    // Only the device changes here; tick notices the new state, lights the button and saves the
    // setting.
    micButton.onClick = [] { setMicrophoneEnabled (! isMicrophoneEnabled()); };
    recordButton.onClick = [this] { toggleRecording(); };
    exportButton.onClick = [this] { exportClicked(); };
    loopButton.setActive (filePlayer->isLooping());

    audioSettingsButton.setButtonText (tr ("Audio Settings"));
    audioSettingsButton.setTooltip (tr ("Choose the audio output and input device, sample rate and buffer size"));
    audioSettingsButton.onClick = [] { showAudioSettings(); };
    addAndMakeVisible (audioSettingsButton);

    // A reopened editor shows the choice that is still running.
    setInputSource (processor.inputSource.load());
    // The current count is taken as seen, so refusals from before this editor opened raise no
    // message.
    refusedStatesSeen = processor.refusedStates.load();

    // An export started before a rebuild reports to this bar now.
    exportRenderer.setDoneCallback (makeExportCallback());
}

// The chooser goes first so its dialog closes before the rest of the bar is torn down.
SourceBar::~SourceBar()
{
    chooser.reset();
    opener.reset(); // an open under way is left to end on its own
    // The overview is handed off rather than destroyed here, so a reader stuck on a slow file does
    // not block closing.
    if (thumbnail != nullptr)
        retireWaveform();
}

// The decoder is reset first; then the buffer, the cache and the thumbnail that refers to it
// travel together, and the raw reader pointer is cleared as it is handed over.
void SourceBar::retireWaveform()
{
    waveformDecoder.reset();
    RetiredThumbnails::retire ({ std::move (thumbnailAudio), std::move (thumbnailCache), std::move (thumbnail),
                                 std::exchange (thumbnailReader, nullptr) });
}

// Opens a second reader for the overview only (neither for the player nor looping).
void SourceBar::openWaveformOf (const juce::File& file, juce::int64 maxFrames)
{
    juce::Component::SafePointer<SourceBar> safe (this);
    opener->open (file, false, false, [safe, file, maxFrames] (BackgroundFileOpener::Result opened) {
        // The result is dropped when the bar is gone or the player has moved on to another file
        // meanwhile.
        if (auto* bar = safe.getComponent(); bar != nullptr && bar->filePlayer->getCurrentFile() == file)
            bar->showWaveformOf (file, std::move (opened.forOverview), maxFrames);
    });
}

void SourceBar::showWaveformOf (const juce::File& file, std::unique_ptr<juce::AudioFormatReader> reader,
                                juce::int64 maxFrames)
{
    // Each file is scanned on a thread of its own, so one whose read hangs holds up no other,
    // and its overview is let go without waiting for that read.
    if (thumbnail != nullptr)
        retireWaveform();
    // Zero until a reader is attached, so tick's shorter-length check cannot fire on an empty
    // overview.
    waveformFrames = 0;
    // A cache of a single entry, and 512 source samples per overview sample below.
    thumbnailCache = std::make_unique<juce::AudioThumbnailCache> (1);
    thumbnail = std::make_unique<juce::AudioThumbnail> (512, filePlayer->getFormatManager(), *thumbnailCache);
    // The reader was opened as the player's was, so it shows the same length and never waits on
    // a pipe or reads a header's claim past the end of the file.
    if (reader == nullptr)
        return;
    // Made again for the length that decodes once the player knows it: the overview then
    // never reads past the real end, where some decoders are left unable to seek back.
    if (maxFrames >= 0)
        reader->lengthInSamples = std::min (reader->lengthInSamples, maxFrames);
    // Kept so tick can compare it with the length the player measures.
    waveformFrames = reader->lengthInSamples;
    // The modification time enters the key, so a file rewritten at the same path gets a different
    // thumbnail key.
    const auto hash = file.hashCode64() + file.getLastModificationTime().toMilliseconds();

    // The overview reads a short file itself while it draws: it gets the file from memory.
    if (ShortFileDecoder::fits (*reader))
    {
        const double rate = reader->sampleRate;
        juce::Component::SafePointer<SourceBar> safe (this);
        waveformDecoder = std::make_unique<ShortFileDecoder> (
            std::move (reader), [safe, rate, hash] (std::unique_ptr<juce::AudioBuffer<float>> audio) {
                if (auto* bar = safe.getComponent())
                {
                    bar->thumbnailAudio = std::move (audio);
                    // The overview draws from the buffer, which the bar owns; thumbnailAudio must
                    // outlive the thumbnail's use of it.
                    bar->thumbnail->setSource (bar->thumbnailAudio.get(), rate, hash);
                    bar->repaint();
                }
            });
        return;
    }

    // The thumbnail takes ownership of the wrapper; thumbnailReader keeps only a raw pointer so
    // retireWaveform can hand it over.
    auto detachable = std::make_unique<DetachableReader> (std::move (reader));
    thumbnailReader = detachable.get();
    thumbnail->setReader (detachable.release(), hash);
}

bool SourceBar::isExporting() const { return exportRenderer.isThreadRunning(); }

// A clock can be injected; otherwise the high-resolution millisecond counter is used.
double SourceBar::now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }

void SourceBar::keepMessageFor (double milliseconds)
{
    // Zero or less means the message stays until replaced: tick only clears it when the expiry is
    // above zero.
    messageExpiryMs = milliseconds > 0.0 ? now() + milliseconds : 0.0;
}

void SourceBar::setInputSource (int source)
{
    // 1 selects the file; every other value is treated as live input by this bar.
    processor.inputSource.exchange (source);
    fileButton.setToggleState (source == 1, juce::dontSendNotification);
    liveButton.setToggleState (source != 1, juce::dontSendNotification);
    // Leaving file input stops playback so the file does not keep running unheard.
    if (source != 1 && filePlayer != nullptr)
        filePlayer->stop();
    repaint();
}

// Like setInputSource (1), but without touching playback.
void SourceBar::switchToFileInput()
{
    processor.inputSource.exchange (1);
    fileButton.setToggleState (true, juce::dontSendNotification);
    liveButton.setToggleState (false, juce::dontSendNotification);
    repaint();
}

// With no file loaded, Play opens the file chooser instead; otherwise the source switches to the
// file before playing or stopping.
void SourceBar::togglePlayback()
{
    if (filePlayer == nullptr)
        return;

    if (! filePlayer->hasFile())
    {
        chooseFileToOpen();
        return;
    }

    switchToFileInput();
    if (filePlayer->isPlaying())
        filePlayer->stop();
    else if (runningSampleRate() <= 0.0)
        showMessage (tr ("Play"), tr ("The audio device is not running."));
    else
        filePlayer->play();
}

double SourceBar::runningSampleRate() const
{
    // The standalone wrapper reports a rate even without a device; then no audio would arrive.
    return isAudioDeviceRunning() ? processor.getSampleRate() : 0.0;
}

void SourceBar::chooseFileToOpen()
{
    if (filePlayer == nullptr)
        return;

    // Starts in the loaded file's folder, or in the user's music folder when nothing is loaded.
    const auto start = filePlayer->hasFile() ? filePlayer->getCurrentFile().getParentDirectory()
                                             : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    chooser = std::make_unique<juce::FileChooser> (tr ("Open an audio file"), start,
                                                   filePlayer->getFormatManager().getWildcardForAllFormats());

    juce::Component::SafePointer<SourceBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& dialog) {
                              const auto result = dialog.getResult();
                              // A cancelled dialog returns an empty File, which opens nothing.
                              if (auto* bar = safe.getComponent(); bar != nullptr && result != juce::File())
                                  bar->openFile (result);
                          });
    // These three steps work on the dialog that launchAsync has just made modal, so they must
    // follow it.
    styleFileDialog();
    letEscapeCancelFileDialog();
    focusFileNameField();
}

// Returns true once the open is under way, not once the file has opened; openFinished reports the
// outcome.
bool SourceBar::openFile (const juce::File& file)
{
    if (filePlayer == nullptr)
        return false;

    // A slow or hung disk must not hold up the interface: the file is opened in the background,
    // and a newer open replaces this one.
    fileBeingOpened = file;
    juce::Component::SafePointer<SourceBar> safe (this);
    // Opened for the player, with the player's current looping state.
    opener->open (file, true, filePlayer->isLooping(), [safe] (BackgroundFileOpener::Result opened) {
        if (auto* bar = safe.getComponent())
            bar->openFinished (std::move (opened));
    });
    repaint();
    return true;
}

bool SourceBar::isOpening() const noexcept { return opener != nullptr && opener->isOpening() && fileBeingOpened != juce::File(); }

void SourceBar::openFinished (BackgroundFileOpener::Result opened)
{
    // The pending name is cleared whatever the outcome, so the opening note goes away on failure
    // too.
    const auto file = std::exchange (fileBeingOpened, juce::File());
    repaint();
    juce::String error;
    // On failure the player keeps what it had and the reason goes to a message box.
    if (! filePlayer->takeFile (std::move (opened.forPlayer), &error))
    {
        showMessage (tr ("Cannot open file"), error);
        return;
    }

    // The overview comes from the same open, with no frame limit.
    showWaveformOf (file, std::move (opened.forOverview));
    messageText.clear();
    switchToFileInput();
    // Without a running device it stays loaded and stopped; Play then says why.
    if (runningSampleRate() > 0.0)
        filePlayer->play();
}

bool SourceBar::isSupportedAudioFile (const juce::File& file) const
{
    if (filePlayer == nullptr)
        return false;

    const auto extension = file.getFileExtension().toLowerCase();
    // The extension includes its dot, so an empty one or a lone "." is refused.
    if (extension.length() < 2)
        return false;

    // Whole patterns only: "*.wa" must not pass because "*.wav" is in the list.
    juce::StringArray patterns;
    // Patterns are lowercased and split on semicolons; each is trimmed before the exact match
    // below.
    patterns.addTokens (filePlayer->getFormatManager().getWildcardForAllFormats().toLowerCase(), ";", {});
    patterns.trim();
    // For example ".WAV" becomes ".wav" and matches only a whole "*.wav" entry.
    return patterns.contains ("*" + extension);
}

// The waveform spans the wave area less the text column on its right; the x offset over that width
// gives the fraction of the length.
void SourceBar::seekToX (int x)
{
    // Requiring at least one pixel beyond the column keeps the divisor below positive.
    if (filePlayer == nullptr || ! filePlayer->hasFile() || waveArea.getWidth() < textColumnWidth + 1)
        return;

    // For example, 100 px into a 400 px waveform gives 0.25, so a 200 s file seeks to 50 s; clicks
    // beyond either end clamp to 0 or 1.
    const double fraction = juce::jlimit (0.0, 1.0, (double) (x - waveArea.getX()) / (double) (waveArea.getWidth() - textColumnWidth));
    filePlayer->setPositionSeconds (filePlayer->getLengthSeconds() * fraction);
}

// Only in file mode and only inside the wave area: with a file it seeks, without one it opens the
// chooser.
void SourceBar::mouseDown (const juce::MouseEvent& event)
{
    if (filePlayer == nullptr || processor.inputSource.load() != 1 || ! waveArea.contains (event.getPosition()))
        return;

    if (filePlayer->hasFile())
        seekToX (event.getPosition().x);
    else
        chooseFileToOpen();
}

void SourceBar::mouseDrag (const juce::MouseEvent& event)
{
    if (filePlayer == nullptr || processor.inputSource.load() != 1)
        return;

    // A drag that began in the waveform keeps seeking when it leaves it, clamped at the ends.
    if (waveArea.contains (event.getMouseDownPosition()))
        seekToX (event.getPosition().x);
}

void SourceBar::toggleRecording()
{
    if (recorder == nullptr)
        return;

    if (recorder->isRecording())
    {
        // Stopping returns an outcome that tells whether audio arrived and whether it was written
        // whole.
        const auto outcome = recorder->stop();
        recordButton.setActive (false);

        // No audio arrived (no device delivering blocks): keep no empty file and say so.
        if (outcome.isEmpty())
        {
            outcome.file.deleteFile();
            messageText.clear();
            repaint();
            showMessage (tr ("Record"), outcome.describeProblem());
            return;
        }

        // The note names the file; it leaves after savedMessageMs when the recording is complete.
        messageText = trWith ("Saved to Music/KESTRALUM: {file}", { { "file", outcome.file.getFileName() } });

        // A recording with gaps or a failed write says so, and the note stays until replaced.
        if (outcome.isComplete())
            keepMessageFor (savedMessageMs);
        else
        {
            messageText << "  " << outcome.describeProblem();
            // An incomplete recording's note has no expiry and stays until another message
            // replaces it.
            keepMessageFor (0.0);
            showMessage (tr ("Record"), outcome.describeProblem());
        }
        repaint();
        return;
    }

    const int setting = uiSettings->getRecordFormat();
    // The stored format is clamped to 0..2: -1 gives 0 and 5 gives 2.
    const int format = setting < 0 ? 0 : std::min (setting, 2);
    // The name carries the date and time to the second plus the format's extension.
    const auto file = getRecordingsFolder().getChildFile (
        "KESTRALUM " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + Recorder::extensionForFormat (format));

    juce::String error;
    // The rate is 0 when no device runs; the recorder then refuses and its reason is translated
    // and shown.
    if (! recorder->start (file, runningSampleRate(), format, &error))
    {
        showMessage (tr ("Record"), tr (error));
        return;
    }

    // In file mode recording also starts a stopped file, so the file is what gets recorded.
    if (processor.inputSource.load() == 1 && filePlayer->hasFile() && ! filePlayer->isPlaying())
        filePlayer->play();
    messageText.clear();
    recordButton.setActive (true);
}

// A click while an export runs asks it to stop instead of opening the dialog.
void SourceBar::exportClicked()
{
    if (filePlayer == nullptr)
        return;

    if (! filePlayer->hasFile())
    {
        showMessage (tr ("Export"), tr ("Open an audio file first. The export renders that file through the current settings."));
        return;
    }

    if (isExporting())
    {
        exportRenderer.signalThreadShouldExit();
        return;
    }

    // The export keeps the file that was loaded when the dialog opened.
    const auto input = filePlayer->getCurrentFile();
    chooser = std::make_unique<juce::FileChooser> (
        tr ("Export processed audio"),
        input.getParentDirectory().getChildFile (input.getFileNameWithoutExtension() + " (KESTRALUM).wav"), "*.wav");

    juce::Component::SafePointer<SourceBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe, input] (const juce::FileChooser& dialog) {
                              const auto result = dialog.getResult();
                              if (auto* bar = safe.getComponent(); bar != nullptr && result != juce::File())
                                  bar->startExport (input, result);
                          });
    styleFileDialog();
    letEscapeCancelFileDialog();
    focusFileNameField();
}

// The bar is reached through a SafePointer, so a result arriving after the bar is destroyed is
// dropped.
std::function<void (bool, juce::String)> SourceBar::makeExportCallback()
{
    juce::Component::SafePointer<SourceBar> safe (this);
    return [safe] (bool ok, juce::String message) {
        if (auto* bar = safe.getComponent())
            bar->exportFinished (ok, message);
    };
}

// For example, a typed "mix.flac" becomes "mix.wav"; the dialog only warned about mix.flac, so an
// existing mix.wav is asked about here.
void SourceBar::startExport (const juce::File& input, const juce::File& output)
{
    // The dialog asked about the name as typed; the written name may differ, so ask about that one.
    const auto target = output.withFileExtension ("wav");
    if (target != output && target.existsAsFile())
    {
        juce::Component::SafePointer<SourceBar> safe (this);
        askToConfirm (tr ("Export"), trWith ("{file} already exists. Do you want to replace it?", { { "file", target.getFileName() } }),
                      [safe, input, target] (bool replace) {
                          if (auto* bar = safe.getComponent(); bar != nullptr && replace)
                              bar->renderExport (input, target);
                      });
        return;
    }

    renderExport (input, target);
}

void SourceBar::renderExport (const juce::File& input, const juce::File& output)
{
    OfflineRenderer::Job job;
    job.input = input;
    job.output = output;
    // The processor's current state goes into the job, so the render uses the settings at this
    // moment.
    processor.getStateInformation (job.state);

    const bool started = exportRenderer.startExport (std::move (job), makeExportCallback());

    // Refused while another export runs: its own result will still arrive, so say why here.
    if (! started)
    {
        showMessage (tr ("Export"), tr ("An export is already running. Click Export to cancel it."));
        return;
    }

    // The note has no expiry; paintMessage shows progress instead while the export runs, and
    // exportFinished replaces it.
    messageText = tr ("Exporting...");
    keepMessageFor (0.0);
    repaint();
}

// A success message that starts with "Exported " is rebuilt as a translated note with the name
// after that prefix; anything else is translated whole.
void SourceBar::exportFinished (bool ok, const juce::String& message)
{
    static const juce::String exportedPrefix ("Exported ");

    if (ok && message.startsWith (exportedPrefix))
    {
        // Like the recording note, the success note leaves after a while.
        messageText = trWith ("Exported {file}", { { "file", message.substring (exportedPrefix.length()) } });
        keepMessageFor (savedMessageMs);
    }
    else
    {
        // A failure also opens a message box, so its line may leave too, only later.
        messageText = tr (message);
        keepMessageFor (failureMessageMs);
    }

    repaint();
    // Only failures also open a message box, carrying the same text as the note.
    if (! ok)
        showMessage (tr ("Export"), messageText);
}

// An injected onConfirm takes over; otherwise a question window answers true only for Replace
// (button 1, also Return), with Cancel on Escape.
void SourceBar::askToConfirm (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
{
    if (onConfirm)
    {
        onConfirm (title, text, std::move (answer));
        return;
    }

    auto* window = new juce::AlertWindow (title, text, juce::MessageBoxIconType::QuestionIcon, dialogAnchorFor (*this));
    auto windowStyle = styleWindow (*window);
    window->setMessage (text);
    window->addButton (tr ("Replace"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    enterStyledModalState (*window, std::move (windowStyle), [answer = std::move (answer)] (int result) {
        answer (result == 1);
    });
}

// An injected onMessageBox takes over; otherwise a styled information box is anchored to this bar.
void SourceBar::showMessage (const juce::String& title, const juce::String& text)
{
    if (onMessageBox)
    {
        onMessageBox (title, text);
        return;
    }

    showStyledMessageBox (juce::MessageBoxIconType::InfoIcon, title, text, dialogAnchorFor (*this));
}

void SourceBar::tick()
{
    // The loudest absolute sample of the latest scope window becomes the next history entry.
    inputScope.copyLatest (scopeScratch.data(), (int) scopeScratch.size());
    float peak = 0.0f;
    for (const float sample : scopeScratch)
        peak = std::max (peak, std::abs (sample));
    levelHistory[(size_t) levelWrite] = peak;
    // levelWrite always points at the oldest entry, which the next tick overwrites.
    levelWrite = (levelWrite + 1) % historyLength;

    if (filePlayer != nullptr)
    {
        followStandaloneWindows (*this);

        const bool playing = filePlayer->isPlaying();
        // The icon is only set when the playing state changes.
        if (playing != playingShown)
        {
            playingShown = playing;
            playButton.setIcon (playing ? IconButton::pause : IconButton::play);
        }

        // Once decoding finds the file shorter than its overview, the overview is made again for
        // the real length. The file is reopened off the message thread, after any open under way.
        if (filePlayer->hasFile() && filePlayer->isLengthMeasured() && filePlayer->getLengthFrames() < waveformFrames
            && ! opener->isOpening())
            openWaveformOf (filePlayer->getCurrentFile(), filePlayer->getLengthFrames());

        if (recorder != nullptr && recorder->isRecording())
        {
            ++recordBlinkTicks;
            // The recorder's running state drives the blink; toggleRecording turns the button off
            // when it stops.
            recordButton.setActive (recordBlinkTicks % blinkPeriodTicks < blinkLitTicks);
        }

        if (messageExpiryMs > 0.0 && now() >= messageExpiryMs)
        {
            messageExpiryMs = 0.0;
            messageText.clear();
        }

        // The countdown starts from the member's initial value; from then on the status refreshes
        // every statusRefreshTicks ticks.
        if (--statusCountdown <= 0)
        {
            statusCountdown = statusRefreshTicks;
            translateStandaloneWindow (*this);
            const auto text = deviceStatusText();
            const bool active = hasActiveAudioInput();
            // Only a changed text or input state repaints.
            if (text != statusText || active != inputActiveShown)
            {
                statusText = text;
                inputActiveShown = active;
                repaint();
            }
        }

        // Options > Load a saved state hands over whatever file was chosen.
        if (const int refused = processor.refusedStates.load(); refused != refusedStatesSeen)
        {
            refusedStatesSeen = refused;
            forgetRefusedStateFile();
            showMessage (tr ("Load a saved state"), tr ("This file is not a saved state of KESTRALUM. Nothing was changed."));
        }

        // Also follows a change made in the application's own Options menu.
        const bool microphone = isMicrophoneEnabled();
        if (microphone != microphoneShown)
        {
            microphoneShown = microphone;
            micButton.setActive (microphone);
            uiSettings->setMicrophoneOn (microphone);
            repaint();
        }
    }

    // Runs on every tick, with or without a file player.
    repaintWaveAreaIfChanged();
}

// Compares eight shown values and the message with those of the last repaint, repainting only the
// wave area and only when something differs.
void SourceBar::repaintWaveAreaIfChanged()
{
    // A silent live input scrolls a flat history, which looks the same on every tick.
    const bool live = processor.inputSource.load() != 1;
    // The history moves when any entry differs from the first; a uniform history scrolls without
    // visible change.
    const bool historyMoves = live && std::any_of (levelHistory.begin(), levelHistory.end(),
                                                   [this] (float level) { return level != levelHistory[0]; });
    const bool hasFile = filePlayer != nullptr && filePlayer->hasFile();
    const bool recording = recorder != nullptr && recorder->isRecording();
    const double recordRate = recorder != nullptr ? recorder->getSampleRate() : 0.0;

    // Export progress is rounded to whole percent and recording time floored to whole seconds, so
    // those parts repaint at most once per percent or per second; -1 stands for none running.
    const std::array<double, 8> wave {
        live ? 1.0 : 0.0,
        hasFile ? 1.0 : 0.0,
        hasFile ? filePlayer->getPositionSeconds() : 0.0,
        hasFile ? filePlayer->getLengthSeconds() : 0.0,
        hasFile && filePlayer->isLengthMeasured() ? 1.0 : 0.0,
        hasFile && thumbnail != nullptr ? (double) thumbnail->getNumSamplesFinished() : 0.0,
        isExporting() ? (double) std::lround (exportRenderer.progress.load() * 100.0f) : -1.0,
        recording && recordRate > 0.0 ? std::floor ((double) recorder->getSamplesWritten() / recordRate) : -1.0,
    };

    if (! historyMoves && wave == shownWave && messageText == shownMessage)
        return;

    shownWave = wave;
    shownMessage = messageText;
    repaint (waveArea);
}

void SourceBar::resized()
{
    if (filePlayer == nullptr)
        return;

    // Seven pixels above and below, twelve on each side.
    const int h = std::max (0, getHeight() - 14);
    const int y = 7;
    int x = 12;
    int left = std::max (0, getWidth() - 24);

    // Each width is limited to what is still free.
    const auto take = [&left] (int wanted) {
        const int w = std::min (wanted, left);
        left -= w;
        return w;
    };
    const auto place = [&] (juce::Component& component, int wanted) {
        const int w = take (wanted);
        component.setBounds (x, y, w, h);
        x += w;
    };
    const auto gap = [&] (int wanted) { x += take (wanted); };

    // The source pair shares up to 172 px: 86 and 86, or 50 and 51 when only 101 remain.
    const int group = std::min (left, 172);
    place (liveButton, group / 2);
    place (fileButton, group - group / 2);
    gap (6);
    if (micButton.isVisible())
    {
        place (micButton, 30);
        gap (8);
    }
    for (auto* button : { &openButton, &playButton, &stopButton, &loopButton, &recordButton })
    {
        place (*button, 30);
        gap (5);
    }
    gap (6);

    // The rest is divided from the right end.
    int right = x + left;
    const auto placeFromRight = [&] (int wanted) {
        const int w = take (wanted);
        right -= w;
        return juce::Rectangle<int> (right, y, w, h);
    };
    // For example, with 500 px free the right side takes 128 + 8 + 240 + 8 + 30 + 10 = 424,
    // leaving 76 for the wave area.
    audioSettingsButton.setBounds (placeFromRight (128));
    placeFromRight (8);
    statusArea = placeFromRight (240);
    placeFromRight (8);
    exportButton.setBounds (placeFromRight (30));
    placeFromRight (10);
    waveArea = { x, y, std::max (0, right - x), h };
}

void SourceBar::paint (juce::Graphics& g)
{
    if (filePlayer == nullptr)
        return;

    // Reduced by half a pixel so the one-pixel frame line falls on whole pixels.
    const auto group = liveButton.getBounds().getUnion (fileButton.getBounds()).toFloat().reduced (0.5f);
    g.setColour (Palette::frameFill);
    g.fillRoundedRectangle (group, (group.getHeight() - 1.0f) / 2.0f);
    g.setColour (Palette::frameLine);
    g.drawRoundedRectangle (group, (group.getHeight() - 1.0f) / 2.0f, 1.0f);

    const auto& selected = liveButton.getToggleState() ? liveButton : fileButton;
    // The selected source gets a translucent accent pill with an accent outline.
    fillPill (g, selected.getBounds().toFloat().reduced (2.5f), Palette::accent4.withAlpha ((juce::uint8) 0x40),
              Palette::accent4);

    const auto statusFont = uiFont (11.0f);
    g.setFont (statusFont);
    g.setColour (Palette::textSecondary);
    g.drawText (fitDeviceStatus (statusText, statusFont, (float) statusArea.getWidth()), statusArea,
                juce::Justification::centredRight, true);

    // What the wave area shows follows the running source, not the button states.
    if (processor.inputSource.load() == 1)
        paintWaveform (g, waveArea.toFloat());
    else
        paintLiveScope (g, waveArea.toFloat());

    paintMessage (g);
    paintRecordingPill (g);
}

// Without a file or an open under way only a prompt is drawn; otherwise the overview, playhead,
// name and time.
void SourceBar::paintWaveform (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (Palette::displayWell);
    g.fillRoundedRectangle (area, 8.0f);

    const bool opening = isOpening();
    if (! filePlayer->hasFile() && ! opening)
    {
        g.setFont (uiFont (12.5f));
        g.setColour (Palette::text);
        g.drawText (tr ("Drop a song or a voice track here, or click to open one (WAV, MP3, FLAC, OGG, AIFF)"),
                    area.reduced (12.0f, 0.0f), juce::Justification::centredLeft, true);
        return;
    }

    const double length = filePlayer->getLengthSeconds();
    const double position = filePlayer->getPositionSeconds();
    // The text column on the right is kept free of the waveform.
    const float waveW = std::max (0.0f, area.getWidth() - (float) textColumnWidth);
    // For example, 30 s into a 120 s file over a 400 px waveform puts the playhead 100 px in.
    const float playX = area.getX() + (length > 0.0 ? (float) juce::jlimit (0.0, 1.0, position / length) * waveW : 0.0f);

    // Over the player's length, which the playhead follows: a header may claim far more.
    if (thumbnail->getTotalLength() > 0.0 && length > 0.0)
    {
        const auto wave = juce::Rectangle<float> (area.getX(), area.getY() + 2.0f, waveW,
                                                  std::max (0.0f, area.getHeight() - 4.0f)).toNearestInt();
        // The same overview is drawn twice under two clips: the played part left of the playhead
        // in accent, the rest greyed.
        const int split = juce::roundToInt (playX);
        const auto full = area.getSmallestIntegerContainer();

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (full.withRight (split));
            g.setColour (Palette::accent);
            // The time range is the player's length, not the overview's, so the playhead and the
            // drawing agree.
            thumbnail->drawChannels (g, wave, 0.0, length, 1.0f);
        }
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (full.withLeft (split));
            g.setColour (Palette::textSecondary.withAlpha ((juce::uint8) 0x99));
            thumbnail->drawChannels (g, wave, 0.0, length, 1.0f);
        }
    }

    g.setColour (Palette::text);
    if (filePlayer->hasFile())
        g.fillRect (juce::Rectangle<float> (playX - 0.75f, area.getY(), 1.5f, area.getHeight()));

    // The column starts 6 px after the waveform and ends 8 px before the edge, never narrower than
    // nothing.
    const auto column = juce::Rectangle<float>::leftTopRightBottom (area.getX() + waveW + 6.0f, area.getY(),
                                                                    std::max (area.getX() + waveW + 6.0f, area.getRight() - 8.0f),
                                                                    area.getBottom());
    const auto top = column.withHeight (column.getHeight() / 2.0f);
    const auto bottom = column.withTrimmedTop (column.getHeight() / 2.0f);
    g.setFont (uiFont (11.0f));
    g.setColour (Palette::text);
    // While a file opens its name shows in place of the loaded one's, which plays on meanwhile.
    g.drawText ((opening ? fileBeingOpened : filePlayer->getCurrentFile()).getFileNameWithoutExtension(), top,
                juce::Justification::centredRight, true);
    g.setColour (Palette::textSecondary);
    g.drawText (opening ? tr ("Opening...") : getTimeText(), bottom, juce::Justification::centredRight, false);
}

// A "~" before the length marks a header's claim not yet measured by decoding.
juce::String SourceBar::getTimeText() const
{
    if (filePlayer == nullptr || ! filePlayer->hasFile())
        return {};
    // A length not yet borne out by decoding is a header's claim: marked as near, not exact.
    return formatMinutesSeconds (filePlayer->getPositionSeconds()) + " / " + (filePlayer->isLengthMeasured() ? "" : "~")
           + formatMinutesSeconds (filePlayer->getLengthSeconds());
}

// Bars run oldest to newest from left to right, starting at levelWrite.
void SourceBar::paintLiveScope (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float step = area.getWidth() / (float) historyLength;
    const float barWidth = std::max (1.0f, 0.6f * step);
    const float centre = area.getY() + area.getHeight() / 2.0f;

    for (int i = 0; i < historyLength; ++i)
    {
        const float level = levelHistory[(size_t) ((i + levelWrite) % historyLength)];
        // Levels at or below one millionth are drawn as -120 dB.
        const float db = level > 0.000001f ? 20.0f * std::log10 (level) : -120.0f;
        // -60 dB maps to nothing and 0 dB to 86% of the height; a peak of 0.1 (-20 dB) gives about
        // 57%, and every bar is at least 1 px high.
        const float height = std::max (1.0f, area.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f) * 0.86f);
        g.setColour (i < historyLength - newestBars ? Palette::textSecondary.withAlpha ((juce::uint8) 0x8c) : Palette::accent);
        g.fillRect (juce::Rectangle<float> (area.getX() + (float) i * step, centre - height / 2.0f, barWidth, height));
    }

    // A message covers the wave area; the hint shows again once it has gone.
    const bool messageShown = isExporting() || messageText.isNotEmpty();
    // The hint shows when the microphone is off or no input is active, and names the input problem
    // first.
    if ((! microphoneShown || ! inputActiveShown) && ! messageShown)
    {
        g.setFont (uiFont (12.5f, true));
        g.setColour (readableOnGlass (Palette::warning, 4.5));
        g.drawText (inputActiveShown ? tr ("The microphone is off: click the microphone button")
                                     : tr ("No input is active: open Audio Settings and turn one on"),
                    area.reduced (12.0f, 0.0f), juce::Justification::centredLeft, true);
    }
}

// While an export runs its progress replaces the message; otherwise the message shows if there is
// one.
void SourceBar::paintMessage (juce::Graphics& g)
{
    const bool exporting = isExporting();
    if (! exporting && messageText.isEmpty())
        return;

    const auto text = exporting
                          ? trWith ("Exporting... {p} %   (click Export again to cancel)",
                                    { { "p", juce::String (std::lround (exportRenderer.progress.load() * 100.0f)) } })
                          : messageText;

    // The box leaves the text column uncovered, so the file name and time stay visible.
    const auto box = waveArea.withTrimmedRight (textColumnWidth).toFloat();
    g.setColour (Palette::panel.withAlpha ((juce::uint8) 0xd1));
    g.fillRoundedRectangle (box, 8.0f);
    g.setFont (uiFont (12.0f, true));
    g.setColour (readableOn (Palette::warning, Palette::panel, 4.5));
    g.drawText (text, box.withTrimmedLeft (10.0f).withWidth (std::max (0.0f, box.getWidth() - 20.0f)),
                juce::Justification::centredLeft, true);
}

void SourceBar::paintRecordingPill (juce::Graphics& g)
{
    if (recorder == nullptr || ! recorder->isRecording())
        return;

    const auto area = waveArea.toFloat();
    const juce::Rectangle<float> pill (area.getRight() - 86.0f, area.getCentreY() - 11.0f, 84.0f, 22.0f);
    g.setColour (Palette::panel.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (Palette::danger);
    g.fillEllipse (pill.getX() + 9.0f, pill.getY() + 7.0f, 8.0f, 8.0f);

    const double rate = recorder->getSampleRate();
    // For example, 96,000 samples written at 48,000 Hz show as two seconds.
    const double seconds = rate > 0.0 ? (double) recorder->getSamplesWritten() / rate : 0.0;
    g.setFont (uiFont (12.0f, true));
    g.setColour (Palette::text);
    g.drawText ("REC " + formatMinutesSeconds (seconds), pill.withTrimmedLeft (22.0f), juce::Justification::centredLeft,
                false);
}

} // namespace kestralum
