#include "editor/RetiredThumbnails.h"
#include "editor/SourceBar.h"
#include "editor/StandaloneHelpers.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/OfflineRenderer.h"
#include "engine/fileio/Recorder.h"
#include "presets/PresetManager.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/StallingFormat.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WindowManagerAtoms.h"
#include "tests/support/StubProcessor.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace kestralum
{
namespace
{

using Box = std::pair<juce::String, juce::String>;

// Stands in for the product inside the export thread: each block waits until released,
// so a test can act while an export is certainly running.
class HeldProcessor : public test::StubProcessor
{
public:
    explicit HeldProcessor (juce::WaitableEvent& releaseToUse)
        : test::StubProcessor ("Held"),
          release (releaseToUse)
    {
    }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { release.wait (-1); }
    using juce::AudioProcessor::processBlock;

private:
    juce::WaitableEvent& release;
};

// The overview is read in the background and handed over on the message thread.
bool waveformLoaded (const SourceBar& bar)
{
    return bar.thumbnail->getTotalLength() > 0.0 && bar.thumbnail->isFullyLoaded();
}

void dragOn (juce::Component& component, juce::Point<float> down, juce::Point<float> now)
{
    const auto time = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), now,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &component, &component, time, down, time, 1, true);
    component.mouseDrag (event);
}

class SourceBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = getUiSettings();
        settings->setRecordFormat (0);
        setInterfaceLanguage ("en");
        applySkin (0);
        folder = test::makeTemporaryFolder ("source-bar");
        // Recordings must land under the test's own HOME, never in a real Music folder.
        const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        ASSERT_TRUE (home.getFileName().startsWith ("kestralum-test-home-"));
        ASSERT_TRUE (getRecordingsFolder().isAChildOf (home));
        getRecordingsFolder().deleteRecursively();
    }

    void TearDown() override
    {
        getRecordingsFolder().deleteRecursively();
        settings->setSkin (0);
        applySkin (0);
    }

    static std::unique_ptr<KestralumAudioProcessor> makeProcessor (bool standalone, double rate = 44100.0)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_VST3);
        auto processor = std::make_unique<KestralumAudioProcessor> (true);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        if (rate > 0.0)
        {
            processor->setRateAndBufferSizeDetails (rate, 512);
            processor->prepareToPlay (rate, 512);
        }
        return processor;
    }

    std::unique_ptr<SourceBar> makeBar (KestralumAudioProcessor& processor, OfflineRenderer& renderer)
    {
        auto bar = std::make_unique<SourceBar> (processor, *scope, renderer);
        bar->onMessageBox = [this] (const juce::String& title, const juce::String& text) { boxes.push_back ({ title, text }); };
        bar->clock = [this] { return nowMs; };
        bar->setBounds (0, 0, 1392, 44);
        return bar;
    }

    juce::File writeTone (const juce::String& name, double seconds, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        const auto tone = test::makeSine (220.0, rate, (int) (seconds * rate), 0.5f);
        EXPECT_TRUE (test::writeWavFile (file, test::Channels { tone, tone }, rate));
        return file;
    }

    // Opens as the dialog and a drop do, and waits for the open to end: true when the file was
    // taken, false when it was refused with a message box.
    bool openAndWait (SourceBar& bar, const juce::File& file)
    {
        const auto boxesBefore = boxes.size();
        if (! bar.openFile (file))
            return false;
        for (int i = 0; i < 10 && bar.isOpening(); ++i)
            test::pumpMessagesUntil ([&bar] { return ! bar.isOpening(); });
        return ! bar.isOpening() && boxes.size() == boxesBefore;
    }

    static void runBlocks (KestralumAudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto noise = test::makeNoise (512, 0.2f, 7);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data(), 512);
            processor.processBlock (buffer, midi);
        }
    }

    // Ticks as the editor does while anything moves, about 30 a second.
    void tick (SourceBar& bar, int count, double spacingMs = 33.4)
    {
        for (int i = 0; i < count; ++i)
        {
            nowMs += spacingMs;
            bar.tick();
        }
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<ScopeRing> scope = std::make_unique<ScopeRing>();
    juce::File folder;
    std::vector<Box> boxes;
    double nowMs = 1000.0;
};

//==============================================================================
TEST (StandaloneHelpers, MinutesAndSecondsAndNeutralAnswersWithoutTheApplication)
{
    const std::vector<std::pair<double, const char*>> cases {
        { 0.0, "0:00" }, { 5.9, "0:05" }, { 59.99, "0:59" }, { 60.0, "1:00" }, { 754.2, "12:34" },
        { 3600.0, "60:00" }, { -3.0, "0:00" }, { std::nan (""), "0:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatMinutesSeconds (seconds), juce::String (text)) << seconds;

    const std::vector<std::tuple<double, int, const char*>> devices {
        { 44100.0, 512, "Speakers  -  44.1 kHz  -  512 samples" },
        { 48000.0, 128, "Speakers  -  48.0 kHz  -  128 samples" },
        { 96000.0, 2048, "Speakers  -  96.0 kHz  -  2048 samples" },
        { 22050.0, 64, "Speakers  -  22.1 kHz  -  64 samples" },
    };
    for (const auto& [rate, buffer, text] : devices)
        EXPECT_EQ (formatDeviceStatus ("Speakers", rate, buffer), juce::String (text));

    // The test process has no standalone wrapper, just as a plug-in has none.
    EXPECT_FALSE (isStandalone());
    EXPECT_FALSE (hasActiveAudioInput());
    EXPECT_TRUE (isMicrophoneEnabled());
    setMicrophoneEnabled (false);
    EXPECT_TRUE (isMicrophoneEnabled());
    showAudioSettings();
    EXPECT_EQ (deviceStatusText(), juce::String());

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (getRecordingsFolder(), music.getChildFile ("KESTRALUM"));
}

TEST (StandaloneHelpers, ALongDeviceNameIsShortenedSoRateAndBufferStayVisible)
{
    const auto font = uiFont (11.0f);
    const float width = 240.0f; // the source bar's status area

    for (const auto* language : { "en", "ru", "es" })
    {
        setInterfaceLanguage (language);
        const auto details = "  -  48.0 kHz  -  512 " + tr ("samples");

        for (const auto* name : { "Speakers", "USB Audio Class 2.0 Interface, Headphones and Line Out (Front Panel)" })
        {
            const auto status = formatDeviceStatus (name, 48000.0, 512);
            const auto fitted = fitDeviceStatus (status, font, width);
            EXPECT_TRUE (fitted.endsWith (details)) << fitted;
            EXPECT_LE (font.getStringWidthFloat (fitted), width) << fitted;
            EXPECT_TRUE (fitted.startsWith (juce::String (name).substring (0, 3))) << fitted;
            if (font.getStringWidthFloat (status) <= width)
                EXPECT_EQ (fitted, status);
            else
                EXPECT_TRUE (fitted.contains ("...  -  ")) << fitted;
        }
    }
    setInterfaceLanguage ("en");

    // Texts that are not a device line pass unchanged.
    EXPECT_EQ (fitDeviceStatus ("No audio device: open Audio Settings", font, 40.0f), "No audio device: open Audio Settings");
}

// The standalone window's own texts that bypass the framework's translation hook (its
// "Options" button, the muted-input banner) follow the language and come back in English.
TEST (StandaloneHelpers, WrapperTextsFollowTheLanguageAndOthersStayAsTheyAre)
{
    juce::Component banner;
    juce::Label notice ("notification", "Audio input is muted to avoid feedback loop");
    juce::TextButton settingsButton ("Settings..."), options ("Options"), other ("REC ");
    juce::Component nested;
    juce::TextButton deep ("Options");
    for (auto* child : std::initializer_list<juce::Component*> { &notice, &settingsButton, &options, &other, &nested })
        banner.addChildComponent (child);
    nested.addChildComponent (deep);

    for (const auto* language : { "ru", "es", "en" })
    {
        setInterfaceLanguage (language);
        translateChildTexts (banner, false);
        EXPECT_EQ (notice.getText(), tr ("Audio input is muted to avoid feedback loop")) << language;
        EXPECT_EQ (settingsButton.getButtonText(), tr ("Settings...")) << language;
        EXPECT_EQ (options.getButtonText(), tr ("Options")) << language;
        EXPECT_EQ (other.getButtonText(), "REC ") << language;
        EXPECT_EQ (deep.getButtonText(), "Options") << language << ": only the direct children";
        if (juce::String (language) != "en")
        {
            EXPECT_NE (options.getButtonText(), "Options") << language;
        }
    }

    // Without the application's window there is nothing to translate.
    setInterfaceLanguage ("ru");
    translateStandaloneWindow (banner);
    setInterfaceLanguage ("en");
}

TEST_F (SourceBarTest, PluginBarIsEmptyAndIgnoresEverything)
{
    auto processor = makeProcessor (false);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    const auto file = writeTone ("voice.wav", 0.2);

    EXPECT_FALSE (bar->hasFilePlayer());
    EXPECT_EQ (bar->getNumChildComponents(), 0);
    bool clicksSelf = true, clicksChildren = true;
    bar->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
    EXPECT_EQ (bar->thumbnail, nullptr);

    EXPECT_FALSE (bar->isSupportedAudioFile (file));
    EXPECT_FALSE (bar->openFile (file));
    bar->togglePlayback();
    bar->toggleRecording();
    bar->exportClicked();
    tick (*bar, 20);
    EXPECT_EQ (processor->inputSource.load(), 0);
    EXPECT_TRUE (boxes.empty());
    EXPECT_FALSE (getRecordingsFolder().exists());

    // Nothing painted: the canvas shows through.
    const auto image = test::paintComponent (*bar, juce::Colours::transparentBlack);
    EXPECT_EQ (image.getPixelAt (600, 22).getAlpha(), 0);
}

TEST_F (SourceBarTest, ControlsSitWhereTheLayoutPutsThem)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    // No wrapper here: the microphone button is hidden and its gap closes.
    EXPECT_FALSE (bar->micButton.isVisible());
    EXPECT_EQ (bar->liveButton.getBounds(), juce::Rectangle<int> (12, 7, 86, 30));
    EXPECT_EQ (bar->fileButton.getBounds(), juce::Rectangle<int> (98, 7, 86, 30));
    int x = 190;
    for (auto* button : { &bar->openButton, &bar->playButton, &bar->stopButton, &bar->loopButton, &bar->recordButton })
    {
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (x, 7, 30, 30)) << button->getName();
        x += 35;
    }
    EXPECT_EQ (bar->audioSettingsButton.getBounds(), juce::Rectangle<int> (1252, 7, 128, 30));
    EXPECT_EQ (bar->getStatusArea(), juce::Rectangle<int> (1004, 7, 240, 30));
    EXPECT_EQ (bar->exportButton.getBounds(), juce::Rectangle<int> (966, 7, 30, 30));
    EXPECT_EQ (bar->getWaveArea(), juce::Rectangle<int> (371, 7, 585, 30));

    EXPECT_EQ (bar->liveButton.getButtonText(), "Live input");
    EXPECT_EQ (bar->recordButton.getTooltip(),
               "Record (R): what you hear goes straight into a new file in Music/KESTRALUM");

    // A narrow bar gives out space from the left and never a negative size.
    bar->setSize (300, 10);
    EXPECT_EQ (bar->liveButton.getBounds(), juce::Rectangle<int> (12, 7, 86, 0));
    EXPECT_EQ (bar->getWaveArea().getWidth(), 0);
    EXPECT_EQ (bar->audioSettingsButton.getWidth(), 0);
}

TEST_F (SourceBarTest, AWaveformWhoseReadHangsHoldsUpNeitherDrawingNorTheNextFileNorClosing)
{
    const auto good = writeTone ("tone.wav", 2.0);

    // A short file is drawn at more than one point a sample block, a long one from the overview alone.
    for (const double seconds : { 2.0, 30.0 })
    {
        SCOPED_TRACE (seconds);
        auto processor = makeProcessor (true);
        OfflineRenderer renderer;
        auto bar = makeBar (*processor, renderer);
        std::atomic<bool> stall { true };
        juce::WaitableEvent release { true };
        processor->filePlayer->getFormatManager().registerFormat (new test::StallingFormat (stall, release, seconds), false);
        const auto stalled = folder.getChildFile ("take.stall");
        const auto bytes = (size_t) (test::StallingFormat::rate * seconds * 4);
        ASSERT_TRUE (stalled.replaceWithData (juce::MemoryBlock (bytes, true).getData(), bytes));

        // The reads hang until released at the end: a call that waited for one would never
        // return, and each call below finds them still hanging when it has returned.
        const test::Watchdog watchdog ("a source bar whose waveform read hangs", 30000 * test::kWatchdogScale);
        // The player's read and the overview's both hang.
        ASSERT_TRUE (openAndWait (*bar, stalled));
        ASSERT_TRUE (test::pumpMessagesUntil ([] { return test::StallingFormat::hungReads.load() == 2; }));
        bar->createComponentSnapshot (bar->getLocalBounds());
        EXPECT_EQ (test::StallingFormat::hungReads.load(), 2) << "drawing";

        EXPECT_TRUE (bar->openFile (good));
        EXPECT_EQ (test::StallingFormat::hungReads.load(), 2) << "opening the next file";
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar); }))
            << "the next file's overview is read while the old read hangs";
        EXPECT_NEAR (bar->thumbnail->getTotalLength(), 2.0, 1.0e-2);

        ASSERT_TRUE (openAndWait (*bar, stalled));
        ASSERT_TRUE (test::pumpMessagesUntil ([] { return test::StallingFormat::hungReads.load() == 4; }));
        bar.reset();
        EXPECT_EQ (test::StallingFormat::hungReads.load(), 4) << "closing the interface";

        stall.store (false);
        release.signal();
        EXPECT_TRUE (test::pumpMessagesUntil ([] {
            return RetiredThumbnails::getNumWaiting() == 0 && test::StallingFormat::liveReaders.load() <= 1;
        })) << "an overview left behind is deleted once its read returns";
        processor.reset();
        EXPECT_EQ (test::StallingFormat::liveReaders.load(), 0);
    }
}

TEST_F (SourceBarTest, OverviewsLeftWaitingOnDifferentDisksAreEachDeletedWholeWhenTheirReadReturns)
{
    // Two disks that stop answering, released one after the other: the overview whose read
    // returns first is deleted while the other still waits beside it.
    constexpr double seconds = 30.0; // read by the overview itself, not decoded into memory
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    std::atomic<bool> stallFirst { true }, stallSecond { true };
    juce::WaitableEvent releaseFirst { true }, releaseSecond { true };
    auto& formats = processor->filePlayer->getFormatManager();
    formats.registerFormat (new test::StallingFormat (stallFirst, releaseFirst, seconds, ".stall"), false);
    formats.registerFormat (new test::StallingFormat (stallSecond, releaseSecond, seconds, ".stallb"), false);
    const auto bytes = (size_t) (test::StallingFormat::rate * seconds * 4);
    const auto first = folder.getChildFile ("first.stall"), second = folder.getChildFile ("second.stallb");
    for (const auto& file : { first, second })
        ASSERT_TRUE (file.replaceWithData (juce::MemoryBlock (bytes, true).getData(), bytes));

    const test::Watchdog watchdog ("overviews left waiting on stalled disks", 120000 * test::kWatchdogScale);
    const int hungBefore = test::StallingFormat::hungReads.load();
    // Each stalled file's player and overview reads hang before the next file replaces it: an
    // overview let go before its read began would simply be deleted.
    ASSERT_TRUE (openAndWait (*bar, first));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return test::StallingFormat::hungReads.load() == hungBefore + 2; }));
    ASSERT_TRUE (openAndWait (*bar, second));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return test::StallingFormat::hungReads.load() == hungBefore + 4; }));
    ASSERT_TRUE (openAndWait (*bar, writeTone ("tone.wav", 2.0)));
    ASSERT_EQ (RetiredThumbnails::getNumWaiting(), 2);

    stallFirst.store (false);
    releaseFirst.signal();
    EXPECT_TRUE (test::pumpMessagesUntil ([] { return RetiredThumbnails::getNumWaiting() == 1; }));
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar); })) << "the overview shown still draws";

    stallSecond.store (false);
    releaseSecond.signal();
    EXPECT_TRUE (test::pumpMessagesUntil ([] { return RetiredThumbnails::getNumWaiting() == 0; }));
    bar.reset();
    processor.reset();
    EXPECT_TRUE (test::pumpMessagesUntil ([] { return test::StallingFormat::liveReaders.load() == 0; }));
}

// A FLAC file of one second whose header claims a minute: until decoding bears the claim out
// the length shown is marked as a claim; once the real end is found, the time, the playhead and
// the waveform all span the one second, so its sound fills the overview rather than its first
// sixtieth.
TEST_F (SourceBarTest, TheWaveformAndThePlayheadShareTheLengthThatDecodes)
{
    constexpr double rate = 44100.0;
    auto processor = makeProcessor (true, rate);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    const auto file = folder.getChildFile ("claims a minute.flac");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const auto noise = test::makeNoise ((int) rate, 0.8f, 3);
        const float* channels[] = { noise.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) rate));
    }
    ASSERT_TRUE (test::claimFlacLength (file, 60 * (juce::uint64) rate));

    ASSERT_TRUE (openAndWait (*bar, file));
    auto& player = *processor->filePlayer;
    EXPECT_EQ (bar->getTimeText(), "0:00 / ~1:00");

    const test::Watchdog watchdog ("playing to the real end", 30000);
    for (int block = 0; block < 1000 && player.getLengthSeconds() > 1.5; ++block)
    {
        runBlocks (*processor, 1);
        juce::Thread::sleep (1);
    }
    EXPECT_NEAR (player.getLengthSeconds(), 1.0, 1.0e-3);
    EXPECT_TRUE (bar->getTimeText().endsWith (" / 0:01")) << bar->getTimeText();

    bar->stopButton.onClick(); // the playhead at the far left
    tick (*bar, 1);
    // The overview is made again, in the background, for the one second.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar) && bar->thumbnail->getTotalLength() < 1.5; }));
    EXPECT_NEAR (bar->thumbnail->getTotalLength(), 1.0, 1.0e-2);
    const auto image = test::paintComponent (*bar);
    const auto wave = bar->getWaveArea();
    const int waveWidth = wave.getWidth() - SourceBar::textColumnWidth;
    const auto background = image.getPixelAt (wave.getX() + waveWidth / 2, wave.getY() + 1);
    for (const double fraction : { 0.1, 0.5, 0.9 })
    {
        const int x = wave.getX() + (int) (fraction * waveWidth);
        int drawn = 0;
        for (int y = wave.getY(); y < wave.getBottom(); ++y)
            drawn += test::coloursNear (image.getPixelAt (x, y), background, 12) ? 0 : 1;
        EXPECT_GT (drawn, wave.getHeight() / 3) << "sound drawn at " << fraction << " of the overview";
    }
}

// A disk that stops answering while a file's header is read: the open itself hangs.
TEST_F (SourceBarTest, AnOpenThatHangsHoldsUpNeitherTheInterfaceNorTheNextFileNorClosing)
{
    const auto good = writeTone ("tone.wav", 2.0);
    auto processor = makeProcessor (true);
    auto& player = *processor->filePlayer;
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    std::atomic<bool> stall { false };
    juce::WaitableEvent release { true };
    player.getFormatManager().registerFormat (new test::StallingFormat (stall, release, 2.0), false);
    const auto stalled = folder.getChildFile ("take.stall");
    const auto bytes = (size_t) (test::StallingFormat::rate * 2.0 * 4);
    ASSERT_TRUE (stalled.replaceWithData (juce::MemoryBlock (bytes, true).getData(), bytes));
    test::StallingFormat::stallOpens.store (true);
    // However the test ends, no open is left waiting on this test's event.
    struct ReleaseAtEnd
    {
        juce::WaitableEvent& event;
        ~ReleaseAtEnd()
        {
            test::StallingFormat::stallOpens.store (false);
            event.signal();
        }
    } releaseAtEnd { release };
    const auto hungOpens = [] (int count) {
        return test::pumpMessagesUntil ([count] { return test::StallingFormat::hungOpens.load() == count; });
    };

    const test::Watchdog watchdog ("a source bar whose open hangs", 30000);
    // The call returns while the open is held, and the bar says the file is being opened.
    ASSERT_TRUE (bar->openFile (stalled));
    ASSERT_TRUE (hungOpens (1));
    EXPECT_TRUE (bar->isOpening());
    EXPECT_EQ (bar->getFileBeingOpened(), stalled);
    EXPECT_FALSE (player.hasFile());
    bar->createComponentSnapshot (bar->getLocalBounds());

    // Released, the file plays.
    test::StallingFormat::stallOpens.store (false);
    release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! bar->isOpening(); }));
    EXPECT_EQ (player.getCurrentFile(), stalled);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (processor->inputSource.load(), 1);
    EXPECT_TRUE (boxes.empty());

    // A second open while the first hangs gives the second file, and keeps it once the first ends.
    release.reset();
    test::StallingFormat::stallOpens.store (true);
    ASSERT_TRUE (bar->openFile (stalled));
    ASSERT_TRUE (hungOpens (1));
    ASSERT_TRUE (openAndWait (*bar, good));
    EXPECT_EQ (player.getCurrentFile(), good);
    EXPECT_TRUE (player.isPlaying());

    // Closing while an open hangs returns; what the open gives later is let go.
    ASSERT_TRUE (bar->openFile (stalled));
    ASSERT_TRUE (hungOpens (2));
    bar.reset();
    test::StallingFormat::stallOpens.store (false);
    release.signal();
    EXPECT_TRUE (test::pumpMessagesUntil ([] {
        return test::StallingFormat::hungOpens.load() == 0 && test::StallingFormat::liveReaders.load() == 0;
    })) << "the readers of the opens that were superseded are deleted";
    EXPECT_EQ (player.getCurrentFile(), good);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (SourceBarTest, OpeningAFileLoadsItSwitchesToFileInputAndPlays)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    const auto file = writeTone ("voice take.wav", 2.0);
    ASSERT_EQ (processor->inputSource.load(), 0);
    EXPECT_TRUE (bar->liveButton.getToggleState());

    ASSERT_TRUE (bar->isSupportedAudioFile (file));
    ASSERT_TRUE (openAndWait (*bar, file));
    auto& player = *processor->filePlayer;
    EXPECT_EQ (player.getCurrentFile(), file);
    EXPECT_NEAR (player.getLengthSeconds(), 2.0, 1.0e-3);
    EXPECT_EQ (processor->inputSource.load(), 1);
    EXPECT_TRUE (bar->fileButton.getToggleState());
    EXPECT_FALSE (bar->liveButton.getToggleState());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (boxes.empty());

    // The waveform overview is read in the background.
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar); }));
    EXPECT_NEAR (bar->thumbnail->getTotalLength(), 2.0, 1.0e-2);

    tick (*bar, 1);
    EXPECT_EQ (bar->playButton.getIcon(), IconButton::pause);

    // Play / pause toggles; the icon follows on the next tick.
    bar->togglePlayback();
    EXPECT_FALSE (player.isPlaying());
    tick (*bar, 1);
    EXPECT_EQ (bar->playButton.getIcon(), IconButton::play);
    bar->togglePlayback();
    EXPECT_TRUE (player.isPlaying());

    // Live input stops the file but keeps its place; Play from live goes back to the file.
    player.setPositionSeconds (1.25);
    bar->liveButton.triggerClick();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return processor->inputSource.load() == 0; }));
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (bar->liveButton.getToggleState());
    EXPECT_NEAR (player.getPositionSeconds(), 1.25, 1.0e-3);
    bar->togglePlayback();
    EXPECT_EQ (processor->inputSource.load(), 1);
    EXPECT_TRUE (player.isPlaying());

    // Stop returns to the start; the loop button flips the player's looping.
    bar->stopButton.onClick();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_NEAR (player.getPositionSeconds(), 0.0, 1.0e-9);
    const bool looping = player.isLooping();
    bar->loopButton.onClick();
    EXPECT_EQ (player.isLooping(), ! looping);
    EXPECT_EQ (bar->loopButton.isActive(), ! looping);

    // A second bar (a reopened editor) shows the running choice and the loaded file.
    auto reopened = makeBar (*processor, renderer);
    EXPECT_TRUE (reopened->fileButton.getToggleState());
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*reopened); }));
}

TEST_F (SourceBarTest, UnreadableOrMissingFilesShowThePlayersMessage)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    const auto garbage = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));
    EXPECT_FALSE (openAndWait (*bar, garbage));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].first, "Cannot open file");
    // A file whose kind is supported but whose content is not says so, without listing its own kind.
    EXPECT_EQ (boxes[0].second, "\"notes.wav\" could not be read: it is damaged or not an audio file.");

    const auto missing = folder.getChildFile ("gone.wav");
    EXPECT_FALSE (openAndWait (*bar, missing));
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].second, "File not found: " + missing.getFullPathName());

    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));
    EXPECT_FALSE (openAndWait (*bar, text));
    ASSERT_EQ (boxes.size(), 3u);
    EXPECT_TRUE (boxes[2].second.startsWith ("\"notes.txt\" is not a supported audio file.\nSupported: *.wav")) << boxes[2].second;

    EXPECT_FALSE (processor->filePlayer->hasFile());
    EXPECT_EQ (processor->inputSource.load(), 0);

    // Whole extensions from the player's own list, in any case.
    const std::vector<std::pair<const char*, bool>> names {
        { "a.wav", true }, { "B.WAV", true }, { "c.flac", true }, { "d.ogg", true }, { "e.aiff", true },
        { "f.wa", false }, { "g.txt", false }, { "noextension", false }, { "h.", false },
    };
    for (const auto& [name, supported] : names)
        EXPECT_EQ (bar->isSupportedAudioFile (folder.getChildFile (name)), supported) << name;
}

// What an interrupted recorder leaves: a header claiming about 4 GB over one real second.
TEST_F (SourceBarTest, AnInterruptedRecordingShowsItsRealLength)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    const auto file = writeTone ("interrupted.wav", 1.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const char* dataTag = "data";
    const auto chunk = std::search (data, data + bytes.getSize(), dataTag, dataTag + 4) - data;
    ASSERT_LT (chunk + 8, (std::ptrdiff_t) bytes.getSize());
    for (auto* field : { data + 4, data + chunk + 4 }) // the RIFF size, then the audio's size
        for (int i = 0; i < 4; ++i)
            field[i] = 0xf0;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (openAndWait (*bar, file));
    EXPECT_NEAR (processor->filePlayer->getLengthSeconds(), 1.0, 1.0e-3);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar); }));
    EXPECT_NEAR (bar->thumbnail->getTotalLength(), 1.0, 1.0e-2);
}

TEST_F (SourceBarTest, TheWaveAreaRepaintsOnlyWhenWhatItShowsMoves)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    auto& counter = test::RepaintCounter::attachTo (*bar);
    const auto idleTicks = [&] (int count)
    {
        counter.reset();
        tick (*bar, count);
    };

    // A silent live input scrolls a flat history: nothing to repaint.
    bar->setInputSource (0);
    idleTicks (5);
    idleTicks (30);
    EXPECT_EQ (counter.count, 0);

    // Sound on the input moves the history on every tick, inside the wave area only.
    std::fill (std::begin (scope->ring), std::end (scope->ring), 0.3f);
    idleTicks (5);
    EXPECT_EQ (counter.count, 5);
    EXPECT_TRUE (bar->getWaveArea().contains (counter.area));

    // A paused file stands still once its waveform is drawn; moving the play head repaints.
    ASSERT_TRUE (openAndWait (*bar, writeTone ("still.wav", 2.0)));
    processor->filePlayer->stop();

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*bar); }));
    idleTicks (5);
    idleTicks (30);
    EXPECT_EQ (counter.count, 0);

    processor->filePlayer->setPositionSeconds (1.0);
    idleTicks (1);
    EXPECT_EQ (counter.count, 1);
}

TEST_F (SourceBarTest, SeekingFollowsTheWaveformAndOnlyInFileMode)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    auto& player = *processor->filePlayer;
    ASSERT_TRUE (openAndWait (*bar, writeTone ("seek.wav", 4.0)));
    player.stop();
    player.setLooping (false); // a looping file reads its end as its start

    const auto wave = bar->getWaveArea();
    const int waveWidth = wave.getWidth() - SourceBar::textColumnWidth;
    const std::vector<std::pair<int, double>> cases {
        { wave.getX(), 0.0 }, { wave.getX() + waveWidth / 4, 1.0 }, { wave.getX() + waveWidth, 4.0 },
        { wave.getRight() - 2, 4.0 }, { wave.getX() - 50, 0.0 },
    };
    for (const auto& [x, seconds] : cases)
    {
        bar->seekToX (x);
        EXPECT_NEAR (player.getPositionSeconds(), seconds, 0.01) << x;
    }

    // A click in the waveform seeks; a drag that began there keeps seeking past its end.
    test::clickOn (*bar, { (float) (wave.getX() + waveWidth / 2), 20.0f });
    EXPECT_NEAR (player.getPositionSeconds(), 2.0, 0.01);
    dragOn (*bar, { (float) (wave.getX() + 10), 20.0f }, { 5000.0f, 90.0f });
    EXPECT_NEAR (player.getPositionSeconds(), 4.0, 0.01);
    dragOn (*bar, { 20.0f, 20.0f }, { (float) wave.getX(), 20.0f }); // began outside: ignored
    EXPECT_NEAR (player.getPositionSeconds(), 4.0, 0.01);

    // Live mode: clicks in the waveform do nothing.
    bar->setInputSource (0);
    test::clickOn (*bar, { (float) (wave.getX() + waveWidth / 2), 20.0f });
    EXPECT_NEAR (player.getPositionSeconds(), 4.0, 0.01);

    // Too narrow a wave area ignores seeks.
    bar->setInputSource (1);
    bar->setSize (371 + 92 + 10 + 8 + 240 + 8 + 128 + 12, 44);
    ASSERT_LT (bar->getWaveArea().getWidth(), 93);
    bar->seekToX (bar->getWaveArea().getX());
    EXPECT_NEAR (player.getPositionSeconds(), 4.0, 0.01);
}

TEST_F (SourceBarTest, RecordingWritesANewFileInTheRecordingsFolderAndSaysWhere)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    auto& recorder = *processor->recorder;

    bar->toggleRecording();
    ASSERT_TRUE (recorder.isRecording()) << (boxes.empty() ? juce::String() : boxes[0].second);
    EXPECT_TRUE (bar->recordButton.isActive());
    runBlocks (*processor, 40);
    bar->toggleRecording();
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_FALSE (bar->recordButton.isActive());

    const auto first = recorder.getLastOutcome().file;
    EXPECT_EQ (first.getParentDirectory(), getRecordingsFolder());
    EXPECT_TRUE (first.getFileName().matchesWildcard ("KESTRALUM *-*-* *-*-*.wav", false)) << first.getFileName();
    EXPECT_EQ (first.getFileName().length(), juce::String ("KESTRALUM 2026-12-13 09-41-07.wav").length());
    EXPECT_EQ (bar->getMessageText(), "Saved to Music/KESTRALUM: " + first.getFileName());
    const auto recorded = test::readAudioFile (first);
    ASSERT_TRUE (recorded.opened);
    EXPECT_EQ (recorded.length(), 40 * 512);
    const auto firstSize = first.getSize();

    // At once again, within the same second or the next: a new file, the first untouched.
    bar->toggleRecording();
    runBlocks (*processor, 10);
    bar->toggleRecording();
    const auto second = recorder.getLastOutcome().file;
    EXPECT_NE (second, first);
    EXPECT_EQ (bar->getMessageText(), "Saved to Music/KESTRALUM: " + second.getFileName());
    EXPECT_EQ (first.getSize(), firstSize);
    EXPECT_EQ (test::readAudioFile (second).length(), 10 * 512);
    EXPECT_TRUE (boxes.empty());

    // The saved note lasts 5 s: 150 ticks.
    tick (*bar, 149);
    EXPECT_FALSE (bar->getMessageText().isEmpty());
    tick (*bar, 1);
    EXPECT_TRUE (bar->getMessageText().isEmpty());
}

TEST_F (SourceBarTest, ARecordingThatReceivedNoAudioKeepsNoFileAndIsNotAnnouncedAsSaved)
{
    // The standalone application without a running device: a rate is known, no block comes.
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    bar->toggleRecording();
    ASSERT_TRUE (processor->recorder->isRecording());
    bar->toggleRecording();
    const auto take = processor->recorder->getLastOutcome().file;

    EXPECT_FALSE (take.exists()) << take.getSize() << " bytes kept";
    EXPECT_FALSE (bar->getMessageText().contains ("Saved")) << bar->getMessageText();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], Box ("Record", "Nothing was recorded: no audio arrived. Check the audio device in Audio Settings."));
    EXPECT_FALSE (bar->recordButton.isActive());
}

TEST_F (SourceBarTest, NotesLeaveAfterFiveSecondsWhetherTheEditorTicksFastOrAtRest)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    // The editor ticks about 30 times a second while anything moves, 4 times at rest.
    for (const double spacingMs : { 33.4, 250.0 })
    {
        bar->exportFinished (true, "Exported take (KESTRALUM).wav");
        const double shownAt = nowMs;
        while (bar->getMessageText().isNotEmpty() && nowMs - shownAt < 60000.0)
            tick (*bar, 1, spacingMs);

        const double lifetime = nowMs - shownAt;
        EXPECT_GE (lifetime, 5000.0) << spacingMs;
        EXPECT_LT (lifetime, 5000.0 + spacingMs) << spacingMs;
    }
}

TEST_F (SourceBarTest, RecordingFormatComesFromTheSettingsClampedToTheThreeFormats)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    const std::vector<std::pair<int, const char*>> cases { { -1, ".wav" }, { 0, ".wav" }, { 1, ".flac" }, { 2, ".ogg" }, { 5, ".ogg" } };
    for (const auto& [setting, extension] : cases)
    {
        settings->setRecordFormat (setting);
        bar->toggleRecording();
        runBlocks (*processor, 4);
        bar->toggleRecording();
        EXPECT_EQ (processor->recorder->getLastOutcome().file.getFileExtension(), juce::String (extension)) << setting;
    }
}

TEST_F (SourceBarTest, RecordingStartsAPausedFileAndBlinksAndReportsAFailedStart)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    ASSERT_TRUE (openAndWait (*bar, writeTone ("song.wav", 1.0)));
    bar->togglePlayback();
    ASSERT_FALSE (processor->filePlayer->isPlaying());

    bar->toggleRecording();
    EXPECT_TRUE (processor->filePlayer->isPlaying());

    // Lit for 20 ticks of every 30.
    int litTicks = 0;
    for (int i = 0; i < 60; ++i)
    {
        bar->tick();
        litTicks += bar->recordButton.isActive() ? 1 : 0;
    }
    EXPECT_EQ (litTicks, 40);
    runBlocks (*processor, 4);
    bar->toggleRecording();

    // Without a running device there is no rate to record at.
    auto idle = makeProcessor (true, 0.0);
    auto idleBar = makeBar (*idle, renderer);
    idleBar->toggleRecording();
    EXPECT_FALSE (idle->recorder->isRecording());
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], Box ("Record", "The audio device is not running."));
    EXPECT_FALSE (idleBar->recordButton.isActive());
}

// Without a running device nothing would play: the transport stays stopped and Play says why,
// with the words the recording uses.
TEST_F (SourceBarTest, PlayWithoutARunningDeviceStaysStoppedAndSaysSo)
{
    auto idle = makeProcessor (true, 0.0);
    OfflineRenderer renderer;
    auto bar = makeBar (*idle, renderer);
    ASSERT_TRUE (openAndWait (*bar, writeTone ("song.wav", 1.0)));
    EXPECT_FALSE (idle->filePlayer->isPlaying());

    bar->togglePlayback();
    EXPECT_FALSE (idle->filePlayer->isPlaying());
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], Box ("Play", "The audio device is not running."));
    tick (*bar, 2);
    EXPECT_EQ (bar->playButton.getIcon(), IconButton::play);
    EXPECT_EQ (idle->filePlayer->getPositionSeconds(), 0.0);

    setInterfaceLanguage ("es");
    bar->togglePlayback();
    setInterfaceLanguage ("en");
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_NE (boxes[1].second, "The audio device is not running.") << "the message is translated";
}

// Options > Load a saved state with a file that is not one: a clear message, and nothing of
// the sound changes (bypass included); a real state loads without a word.
TEST_F (SourceBarTest, LoadingSomethingThatIsNotAStateSaysSoAndChangesNothing)
{
    auto processor = makeProcessor (true);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return processor->presetManager->currentIndex.load() == 0; }));
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->setStateInformation (state.getData(), (int) state.getSize()); // the start's own replay
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    auto* pitch = processor->parameters.getParameter ("pitchShift");
    auto* bypass = processor->parameters.getParameter ("bypass");
    pitch->setValueNotifyingHost (0.8f);
    bypass->setValueNotifyingHost (1.0f);
    processor->getStateInformation (state);

    const juce::String notStates[] { "just some text", "<OTHER preset=\"x\"/>", juce::String() };
    for (const auto& bytes : notStates)
    {
        SCOPED_TRACE (bytes);
        boxes.clear();
        processor->setStateInformation (bytes.toRawUTF8(), (int) bytes.getNumBytesAsUTF8());
        tick (*bar, 1);
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0], Box ("Load a saved state", "This file is not a saved state of KESTRALUM. Nothing was changed."));
        EXPECT_FLOAT_EQ (pitch->getValue(), 0.8f);
        EXPECT_FLOAT_EQ (bypass->getValue(), 1.0f);
    }

    boxes.clear();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    tick (*bar, 3);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (SourceBarTest, ExportRendersTheLoadedFileAndReportsItsName)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    bar->exportClicked();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], Box ("Export", "Open an audio file first. The export renders that file through the current settings."));
    boxes.clear();

    const auto input = writeTone ("phrase.wav", 0.5);
    ASSERT_TRUE (openAndWait (*bar, input));
    bar->startExport (input, folder.getChildFile ("phrase (KESTRALUM).aif"));
    EXPECT_EQ (bar->getMessageText(), "Exporting...");

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return bar->getMessageText().startsWith ("Exported"); }))
        << bar->getMessageText();
    const auto output = folder.getChildFile ("phrase (KESTRALUM).wav");
    EXPECT_EQ (bar->getMessageText(), "Exported phrase (KESTRALUM).wav");
    EXPECT_TRUE (boxes.empty());

    const auto rendered = test::readAudioFile (output);
    ASSERT_TRUE (rendered.opened);
    EXPECT_EQ (rendered.numChannels(), 2);
    EXPECT_EQ (rendered.length(), 22050);

    // Like the recording note, the result leaves after 5 s (150 ticks).
    tick (*bar, 149);
    EXPECT_EQ (bar->getMessageText(), "Exported phrase (KESTRALUM).wav");
    tick (*bar, 1);
    EXPECT_TRUE (bar->getMessageText().isEmpty());
}

TEST_F (SourceBarTest, ExportAsksBeforeReplacingTheFileItWritesAndKeepsItWhenDeclined)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    std::vector<juce::String> questions;
    bool replace = false;
    bar->onConfirm = [&] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
    {
        EXPECT_EQ (title, "Export");
        questions.push_back (text);
        answer (replace);
    };

    const auto input = writeTone ("phrase.wav", 0.25);
    ASSERT_TRUE (openAndWait (*bar, input));
    const auto existing = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("an earlier take"));
    juce::MemoryBlock before;
    ASSERT_TRUE (existing.loadFileAsData (before));

    // Typed as "existing.mp3": the dialog saw no such file, but "existing.wav" is what would be written.
    bar->startExport (input, folder.getChildFile ("existing.mp3"));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0], "existing.wav already exists. Do you want to replace it?");
    EXPECT_FALSE (bar->isExporting());
    test::pumpMessages (50);
    juce::MemoryBlock after;
    ASSERT_TRUE (existing.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_FALSE (folder.getChildFile ("existing.mp3").exists());

    // A name the dialog itself checked, or one that is free, is not asked about again.
    for (const auto* name : { "fresh.mp3", "fresh.wav" })
    {
        bar->startExport (input, folder.getChildFile (name));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! bar->isExporting() && bar->getMessageText().startsWith ("Exported"); }))
            << name;
    }
    EXPECT_EQ (questions.size(), 1u);

    // Agreed: the file is replaced by the render.
    replace = true;
    bar->startExport (input, folder.getChildFile ("existing.mp3"));
    EXPECT_EQ (questions.size(), 2u);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return bar->getMessageText() == "Exported existing.wav"; }))
        << bar->getMessageText();
    const auto rendered = test::readAudioFile (existing);
    ASSERT_TRUE (rendered.opened);
    EXPECT_EQ (rendered.length(), 11025);
}

TEST_F (SourceBarTest, ExportNotesAreTranslated)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);

    setInterfaceLanguage ("es");
    bar->exportFinished (true, "Exported take (KESTRALUM).wav");
    EXPECT_EQ (bar->getMessageText(), "Exportado: take (KESTRALUM).wav");
    bar->exportFinished (false, "Export cancelled");
    const auto cancelled = juce::String::fromUTF8 ("Exportaci\xc3\xb3n cancelada");
    EXPECT_EQ (bar->getMessageText(), cancelled);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], Box ("Exportar", cancelled));
    setInterfaceLanguage ("en");
}

TEST_F (SourceBarTest, ASecondExportWhileOneRunsIsRefusedAndASecondClickCancels)
{
    auto processor = makeProcessor (true);
    juce::WaitableEvent release (true);
    OfflineRenderer renderer ([&release] { return std::make_unique<HeldProcessor> (release); });
    auto bar = makeBar (*processor, renderer);
    const auto input = writeTone ("long.wav", 3.0);
    ASSERT_TRUE (openAndWait (*bar, input));

    const auto first = folder.getChildFile ("first.wav");
    bar->startExport (input, first);
    ASSERT_TRUE (bar->isExporting());

    bar->startExport (input, folder.getChildFile ("second.wav"));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].first, "Export");
    EXPECT_EQ (boxes[0].second, "An export is already running. Click Export to cancel it.");
    EXPECT_TRUE (bar->isExporting());

    // While it runs the message line shows the progress instead.
    renderer.progress.store (0.426f);
    const auto image = test::paintComponent (*bar);
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (bar->getWaveArea().getX() + 2, 22), Palette::panel, 70));

    bar->exportClicked(); // the second click cancels
    release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return bar->getMessageText() == "Export cancelled"; }))
        << bar->getMessageText();
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1], Box ("Export", "Export cancelled"));
    EXPECT_FALSE (folder.getChildFile ("second.wav").exists());
    EXPECT_FALSE (first.exists());
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! renderer.isThreadRunning(); }));
}

TEST_F (SourceBarTest, AnExportThatEndsAfterTheBarIsGoneChangesNothing)
{
    auto processor = makeProcessor (true);
    juce::WaitableEvent release (true);
    OfflineRenderer renderer ([&release] { return std::make_unique<HeldProcessor> (release); });
    auto bar = makeBar (*processor, renderer);
    const auto input = writeTone ("short.wav", 0.2);
    ASSERT_TRUE (openAndWait (*bar, input));
    bar->startExport (input, folder.getChildFile ("late.wav"));
    ASSERT_TRUE (bar->isExporting());

    bar.reset();
    release.signal();
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! renderer.isThreadRunning(); }));
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (folder.getChildFile ("late.wav").exists());
    EXPECT_TRUE (boxes.empty());
}

//==============================================================================
void writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// Live input with a level history, a loaded file with its waveform, and a recording with
// a message, in every skin, for a person to look at.
TEST_F (SourceBarTest, AMessageHidesTheLiveHintInsteadOfCoveringIt)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    auto bar = makeBar (*processor, renderer);
    bar->setInputSource (0);
    tick (*bar, 1); // no audio input in the test: the live scope shows its hint

    const auto wave = bar->getWaveArea();
    const int centre = wave.getCentreY();

    // Whether anything is drawn in the rows just above and below the scope's centre line,
    // right of where a short message ends.
    const auto marked = [&] (const juce::Image& image)
    {
        const auto reference = image.getPixelAt (wave.getRight() - 100, centre - 4);
        for (const int y : { centre - 4, centre - 3, centre + 3, centre + 4 })
            for (int x = wave.getX() + 150; x < wave.getRight() - 100; ++x)
                if (! test::coloursNear (image.getPixelAt (x, y), reference, 2))
                    return true;
        return false;
    };

    EXPECT_TRUE (marked (test::paintComponent (*bar))) << "the hint shows without a message";

    bar->exportFinished (true, "Exported a.wav");
    EXPECT_FALSE (marked (test::paintComponent (*bar))) << "the hint shows through the message";

    tick (*bar, 150); // the note leaves, the hint returns
    EXPECT_TRUE (bar->getMessageText().isEmpty());
    EXPECT_TRUE (marked (test::paintComponent (*bar)));
}

TEST_F (SourceBarTest, SnapshotInEverySkin)
{
    auto processor = makeProcessor (true);
    OfflineRenderer renderer;
    const auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (dir.createDirectory());

    // Four sung syllables, each swelling and fading.
    std::vector<double> notes ((size_t) (44100 * 3));
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i] = std::vector<double> { 57.0, 60.0, 64.0, 62.0 }[std::min<size_t> (3, i / 33075)];
    auto phrase = test::makeSungPhrase (notes, 44100.0, 0.7f);
    for (size_t i = 0; i < phrase.size(); ++i)
        phrase[i] *= (float) std::pow (std::sin (juce::MathConstants<double>::pi * (double) (i % 33075) / 33075.0), 0.5);
    const auto song = folder.getChildFile ("Morning Song.wav");
    ASSERT_TRUE (test::writeWavFile (song, test::Channels { phrase, phrase }, 44100.0));

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin); // the look and feel applies the stored skin
        CustomLookAndFeel lookAndFeel;
        applySkin (skin);
        lookAndFeel.applyPaletteColours();

        // Live: a swelling and fading voice fills the level history.
        processor->inputSource.store (0);
        auto live = makeBar (*processor, renderer);
        live->setLookAndFeel (&lookAndFeel);
        for (int t = 0; t < SourceBar::historyLength; ++t)
        {
            const float level = 0.5f * std::pow (std::sin ((float) t * 0.045f), 2.0f) + 0.002f;
            for (int i = 0; i < ScopeRing::size; ++i)
                scope->ring[i] = level * std::sin ((float) i * 0.07f);
            live->tick();
        }

        // File: the waveform part played with the note of a saved recording, then recording.
        auto file = makeBar (*processor, renderer);
        file->setLookAndFeel (&lookAndFeel);
        ASSERT_TRUE (openAndWait (*file, song));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return waveformLoaded (*file); }));
        processor->filePlayer->stop();
        processor->filePlayer->setPositionSeconds (1.3);
        // Each take stays within what the recorder's queue holds (65536 samples): blocks are
        // pushed far faster than real time, and a busy machine may not run the writer meanwhile.
        file->toggleRecording();
        runBlocks (*processor, 100);
        file->toggleRecording();
        processor->filePlayer->stop();
        file->tick();
        const auto filled = file->createComponentSnapshot (file->getLocalBounds(), true, 1.0f);

        file->toggleRecording();
        runBlocks (*processor, 120);
        file->tick();
        const auto recording = file->createComponentSnapshot (file->getLocalBounds(), true, 1.0f);
        file->toggleRecording();

        processor->inputSource.store (0);
        const auto liveImage = live->createComponentSnapshot (live->getLocalBounds(), true, 1.0f);

        juce::Image image (juce::Image::ARGB, 1392 + 32, 3 * 44 + 48, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (image.getBounds().toFloat().reduced (4.0f), 12.0f);
        int y = 12;
        for (const auto* row : { &liveImage, &filled, &recording })
        {
            g.drawImageAt (*row, 16, y);
            y += 44 + 12;
        }
        writePng (image, dir.getChildFile ("sourcebar-skin" + juce::String (skin) + ".png"));

        live->setLookAndFeel (nullptr);
        file->setLookAndFeel (nullptr);
    }
    EXPECT_TRUE (boxes.empty()) << (boxes.empty() ? juce::String() : boxes.front().first + ": " + boxes.front().second);
}

} // namespace
} // namespace kestralum
