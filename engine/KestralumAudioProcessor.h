#pragma once

#include "engine/harmony/ChordArpeggiator.h"
#include "engine/DeferredHostReport.h"
#include "engine/DisplayState.h"
#include "engine/tone/FxChain.h"
#include "engine/harmony/HarmonyLayer.h"
#include "engine/common/InputSideChooser.h"
#include "engine/modulation/LfoBank.h"
#include "engine/common/NoteEventFifo.h"
#include "engine/pitch/NoteTargeter.h"
#include "engine/pitch/PitchDetector.h"
#include "engine/pitch/PitchShifter.h"
#include "engine/ParameterValues.h"
#include "engine/common/SampleFifo.h"
#include "engine/synth/Synth.h"
#include "engine/vocoder/Vocoder.h"
#include "engine/tone/VoiceTone.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace kestralum
{

class FilePlayer;
class PresetManager;
class Recorder;

// The one object per plug-in instance: parameters, state, presets, and the voice chain.
class alignas (32) KestralumAudioProcessor : public juce::AudioProcessor
{
public:
    explicit KestralumAudioProcessor (bool createIoThreads = false);
    ~KestralumAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Value of a modulatable parameter in its own units, with the LFO offset of its destination.
    float getModulatedValue (juce::RangedAudioParameter* parameter, int destination) const noexcept;

    // Applies one MIDI message; also used for the on-screen keyboard's notes.
    void handleMidiMessage (const juce::MidiMessage& message) noexcept;

    int getLatencyForRate (double rate) const noexcept;
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    std::int64_t getSampleClock() const noexcept { return sampleClock; }

    // Called before each sub-block with its start and length; for tests of the block grid.
    std::function<void (int start, int length)> subBlockObserver;

    class StartupEnd : public juce::AsyncUpdater
    {
    public:
        ~StartupEnd() override;
        void handleAsyncUpdate() override;
        std::function<void()> callback;
    };

    // Runs the host report that follows a restore on the message thread.
    class HostAnnouncement : public juce::AsyncUpdater
    {
    public:
        ~HostAnnouncement() override;
        void handleAsyncUpdate() override;
        std::function<void()> callback;
    };

    // After a load or save: brings the host's view of every parameter and of the current
    // program up to date, from the message thread.
    void announceValuesToHost();

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<PresetManager> presetManager;
    DisplayState displayState;
    SampleFifo inputFifo, outputFifo;
    NoteEventFifo keyboardNotes;
    std::unique_ptr<ParameterValues> paramValues;
    std::unique_ptr<FilePlayer> filePlayer; // standalone only
    bool isStandaloneIo = false;
    bool startupEnded = false;
    std::unique_ptr<Recorder> recorder; // standalone only; destroyed before the player
    std::atomic<int> inputSource { 0 };
    // Counts the states handed to setStateInformation that were not states and changed nothing.
    std::atomic<int> refusedStates { 0 };

    PitchDetector pitchDetector;
    PitchShifter voiceShifter;
    HarmonyLayer layers[2];
    ChordArpeggiator chords; // owns arp and the arpeggio clock and gate
    NoteTargeter noteTargeter; // target hysteresis and correction state
    VoiceTone voiceTone;
    Synth synth;
    Vocoder vocoder;
    LfoBank lfos;
    FxChain effects;

private:
    void processSubBlock (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void autoMonoInput (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void handleMidiEvent (const juce::uint8* data, int numBytes) noexcept;
    void publishBlockDisplay() noexcept;
    void startIoThreads();
    void startOnInitPreset();
    void resetSmoothers();
    NoteTargeter::Settings readTargetSettings() const noexcept;
    SynthSettings readSynthSettings() const noexcept;
    FxSettings readFxSettings() const noexcept;
    void setLfoSlots() noexcept;
    void runLayer (int index, const ChordNotes& notes, const float* mono, const float* arpEnv, bool voiced,
                   float pitchHz, float sungNote, float* voiceL, float* voiceR, float* otherL, float* otherR,
                   int n) noexcept;
    void setHeldNoteOff (int key) noexcept;
    void setNoteHeld (int key, bool held) noexcept;
    // Brings every LFO destination's value up to date after the LFOs advanced.
    void refreshModulatedValues() noexcept;
    float modulatedValue (int destination) const noexcept { return modulatedValues[(size_t) destination].value; }
    bool setValueQuietly (juce::RangedAudioParameter& parameter, float normalisedValue);
    void reportQuietValues();
    void settleQuietLoad();
    void settleRestore();
    void reportCurrentProgram();
    int programOfPresetState() noexcept;

    static constexpr int maxSubBlock = 32;

    // The result of a costly conversion (a gain from decibels, a ratio from semitones), kept
    // while its input does not move, as most parameters stay put for many sub-blocks.
    struct LastConversion
    {
        float input = std::numeric_limits<float>::quiet_NaN();
        float output = 0.0f;

        template <typename Convert>
        float operator() (float x, Convert&& convert) noexcept
        {
            if (! (x == input))
            {
                input = x;
                output = convert (x);
            }
            return output;
        }
    };

    // A modulatable parameter's value as last worked out, with the stored value and LFO offset it came from.
    struct ModulatedEntry
    {
        float stored = std::numeric_limits<float>::quiet_NaN();
        float offset = 0.0f;
        float value = 0.0f;
    };

    // Voice-chain state.
    double sampleRate = 44100.0;
    bool fileInputThisBlock = false;
    // Which sides of a stereo input are heard: the standalone's live input (both sides of the
    // buffer) and a VST 3 instance's voice chain (the host's channels themselves stay untouched).
    InputSideChooser inputSides;
    float gateAttackCoeff = 0.0f, gateReleaseCoeff = 0.0f;
    float gateEnvelope = 0.0f;
    bool gateOpen = false;
    float gateGain = 0.0f;
    float gateOpenSlew = 0.0f, gateCloseSlew = 0.0f;
    LastConversion gateThreshold, inputGainTarget, carrierGainTarget, modulatorGainTarget, outGainTarget,
        layerGain[2], pitchRatio, formantRatio;
    std::array<ModulatedEntry, kNumLfoDestinations> modulatedValues {};
    float levelAttackCoeff = 0.0f, levelReleaseCoeff = 0.0f;
    float inputLevel = 0.0f;
    float outputNote = -1.0f;
    double buzzPhase = 0.0;
    float carrierNote = 48.0f;
    bool vocoderAtRest = true; // the main vocoder is cleared and skipped while nobody hears it
    int latencySamples = 0;

    // Mix state: the four latency alignment lines and the nine smoothers; the fifth line holds the
    // input as the voice chain hears it, for the dry voice.
    std::vector<float> dryDelayL, dryDelayR, wetDelayL, wetDelayR, heardDelay;
    int delayIndex = 0, delayMask = 0;
    juce::SmoothedValue<float> inputGainSmooth, voiceBlendSmooth, synthBlendSmooth, vocMixSmooth, mixSmooth,
        outGainSmooth, bypassSmooth, carrierGainSmooth, modulatorGainSmooth;

    bool noteHeld[128] {};
    std::uint32_t heldNoteWords[4] {}; // noteHeld as bits, as published
    int publishedBandCount = 32; // band levels at or beyond it are published as 0
    int noteMap[128] {};
    std::uint32_t noteStamp[128] {};
    std::uint32_t noteStampCounter = 0;
    std::uint32_t noiseSeed = 0x2545f491u;
    std::int64_t sampleClock = 0;
    float blockInputPeak[2] {};
    float blockOutputPeak[2] {};

    StartupEnd startupEnd;

    // Programs the VST 3 wrapper was told about when it was built; it never asks again.
    int hostProgramCount = 1;
    // Counts value changes (not reports of unchanged values) on any thread, the audio thread included.
    struct EditCounter : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { count.fetch_add (1); }
        std::atomic<std::uint32_t> count { 0 };
    };
    EditCounter editCounter;
    // When a restored state counts as no program (edited, or none the host knows): the program
    // shown to the host instead, until the next change or load; -1 otherwise.
    std::atomic<int> programShownAfterRestore { -1 };
    std::atomic<std::uint32_t> editCountAtRestore { 0 };
    std::atomic<juce::Thread::ThreadID> restoringThread { nullptr };
    HostAnnouncement hostAnnouncement;
    // Values a load set quietly on a host's thread: to pass on to the host, then to the tree;
    // and those the host heard of, until a restore that follows.
    std::unique_ptr<DeferredHostReport> quietValues, deferredReport, heardByHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestralumAudioProcessor)
};

// Attack and release coefficients of a one-pole follower.
std::pair<float, float> makeEnvelopeCoefficients (double sampleRate, double attackMs, double releaseMs) noexcept;

// Leaves magnitudes up to 0.9 alone and bends the rest smoothly below 1.0.
float softClipAbove (float x) noexcept;
inline float softClip (float x) noexcept { return std::abs (x) <= 0.9f ? x : softClipAbove (x); }

} // namespace kestralum
