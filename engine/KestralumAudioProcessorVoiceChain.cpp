// The processor's audio-thread side: the block grid, the voice chain stage by stage,
// MIDI handling and what each block publishes for the editor.
#include "engine/KestralumAudioProcessor.h"

#include "engine/common/AudioMath.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/ParameterLayout.h"
#include "engine/fileio/Recorder.h"
#include "engine/pitch/ScaleTables.h"
#include "engine/vocoder/VocoderCarrier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace kestralum
{
namespace
{
// A store only where the value moved: with tiny host blocks most display values repeat, and
// each store is a full fence.
template <typename T>
void publish (std::atomic<T>& field, typename std::atomic<T>::value_type value) noexcept
{
    // Compares with a relaxed load first and stores (sequentially consistent) only on a
    // difference; the negated equality means a NaN value never compares equal, so it is stored
    // every time.
    if (! (field.load (std::memory_order_relaxed) == value))
        field.store (value);
}

// The smoother's next n values; a settled one is its target throughout, which a plain fill gives
// without a test per sample.
void fillSmoothed (juce::SmoothedValue<float>& smoother, float* out, int n) noexcept
{
    // A settled smoother returns its target on every getNextValue call, so filling with the target
    // gives the same values and leaves the smoother in the same state as the per-sample loop.
    if (! smoother.isSmoothing())
    {
        const float target = smoother.getTargetValue();
        for (int k = 0; k < n; ++k)
            out[k] = target;
        return;
    }
    // While ramping, each call advances the smoother one step, so n samples here use n steps and
    // the next sub-block continues where this one stopped.
    for (int k = 0; k < n; ++k)
        out[k] = smoother.getNextValue();
}

// Four floats: one SSE register in the baseline build, where wider generic vectors would be
// compared lane by lane.
typedef float Float4 __attribute__ ((vector_size (16)));
// Comparisons of Float4 values yield Int4 lane masks, all bits set where true and zero where
// false; the code below selects lanes by and-ing and or-ing with these masks.
typedef int Int4 __attribute__ ((vector_size (16)));
constexpr int float4Count = 4;

// memcpy loads four floats from any address, so stage buffers and host channel pointers need no
// 16-byte alignment.
Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// Clears each lane's sign bit through its integer view, giving the magnitude of every value,
// infinities included.
Float4 abs4 (Float4 v) noexcept { return (Float4) ((Int4) v & 0x7fffffff); }

// The peak of |x| over n finite samples, at least peak; eight running maxima in vector registers.
float peakOf (const float* x, int n, float peak) noexcept
{
    // Every lane starts at the incoming peak, so the result is never below it. Each vector step
    // keeps, per lane, the larger of the running maximum and the new magnitude; the scalar loop
    // covers the last n % 4 samples and the final loop folds the four lanes into peak. For n = 6
    // the vector loop reads samples 0 to 3 and the tail reads 4 and 5.
    Float4 lanes = Float4 {} + peak;
    int k = 0;
    for (; k + float4Count <= n; k += float4Count)
    {
        const Float4 v = abs4 (load4 (x + k));
        const Int4 above = v > lanes;
        lanes = (Float4) (((Int4) v & above) | ((Int4) lanes & ~above));
    }
    for (; k < n; ++k)
        peak = std::max (peak, std::abs (x[k]));
    for (int j = 0; j < float4Count; ++j)
        peak = std::max (peak, lanes[j]);
    return peak;
}

// Copies n samples into a ring of mask + 1 samples from index at, wrapping once at most.
void writeRing (std::vector<float>& ring, int mask, int at, const float* src, int n) noexcept
{
    // first is how many samples fit before the ring's end; the rest wrap to index 0. With mask 63
    // (64 samples), at 60 and n 8, four samples land at 60 to 63 and four at 0 to 3. n must not
    // exceed mask + 1.
    const int first = std::min (n, mask + 1 - at);
    std::copy (src, src + first, ring.data() + at);
    std::copy (src + first, src + n, ring.data());
}

// The read counterpart of writeRing with the same split: samples from at up to the ring's end,
// then the remainder from index 0.
void readRing (const std::vector<float>& ring, int mask, int at, float* dst, int n) noexcept
{
    const int first = std::min (n, mask + 1 - at);
    std::copy (ring.data() + at, ring.data() + at + first, dst);
    std::copy (ring.data(), ring.data() + (n - first), dst + first);
}
} // namespace

// Reads layer A's parameters when index is 0 and layer B's otherwise, picks the layer's note from
// the chord notes and the last output note, and runs the layer on the sub-block. Gain goes through
// that layer's own LastConversion, so decibels are converted again only when the modulated value
// moves.
void KestralumAudioProcessor::runLayer (int index, const ChordNotes& notes, const float* mono, const float* arpEnv,
                                        bool voiced, float pitchHz, float sungNote, float* voiceL, float* voiceR,
                                        float* otherL, float* otherR, int n) noexcept
{
    const auto& pv = *paramValues;
    const bool a = index == 0;
    LayerNoteSettings noteSettings;
    noteSettings.on = valueOf (a ? pv.laOn : pv.lbOn) > 0.5f;
    noteSettings.noteChoice = (int) valueOf (a ? pv.laNote : pv.lbNote);
    noteSettings.tune = valueOf (a ? pv.laTune : pv.lbTune);
    noteSettings.fine = valueOf (a ? pv.laFine : pv.lbFine);
    // outputNote is the last corrected note, which holds while the voice is unvoiced.
    const auto note = ChordArpeggiator::chooseLayerNote (notes, noteSettings, outputNote);

    HarmonyLayerSettings settings;
    settings.engine = juce::jlimit (0, 3, (int) valueOf (a ? pv.laEngine : pv.lbEngine));
    settings.formant = modulatedValue (a ? 22 : 23);
    settings.character = modulatedValue (3);
    settings.harmonics = valueOf (a ? pv.laHarmonics : pv.lbHarmonics);
    settings.noise = valueOf (a ? pv.laNoise : pv.lbNoise);
    settings.gain = layerGain[index](modulatedValue (a ? 20 : 21), decibelsToGain);
    settings.pan = modulatedValue (a ? 24 : 25);
    settings.unison = juce::jlimit (1, 4, (int) valueOf (a ? pv.laUnison : pv.lbUnison));
    settings.detune = valueOf (a ? pv.laDetune : pv.lbDetune);

    auto& layer = layers[index];
    layer.setSettings (settings);
    // An unvoiced voice passes 0 Hz, so the layer gets no stale pitch while the detector reports
    // none.
    layer.setTarget (note.active, note.targetPitch, voiced, sungNote, voiced ? pitchHz : 0.0f);
    // The arpeggio envelope reaches the layer only when the chosen note asks for the arp gate;
    // otherwise nullptr is passed.
    layer.process (mono, note.useArpGate ? arpEnv : nullptr, voiceL, voiceR, otherL, otherR, n);
    // Published once per sub-block; publish stores only when the note changed.
    publish (displayState.layerNote[index], (float) note.displayNote);
}

// Pushes both LFO slots' settings from the parameter values each sub-block, before processSubBlock
// advances the LFOs. Shape is clamped to 0 to 6 and destination to 0 to 27, sync counts as on
// above 0.5, and the tempo division is turned into beats.
void KestralumAudioProcessor::setLfoSlots() noexcept
{
    const auto& pv = *paramValues;
    const struct
    {
        const std::atomic<float>*shape, *rate, *sync, *div, *depth, *dest, *amount;
    } slots[2] = { { pv.lfo1Shape, pv.lfo1Rate, pv.lfo1Sync, pv.lfo1Div, pv.lfo1Depth, pv.lfo1Dest, pv.lfo1Amount },
                   { pv.lfo2Shape, pv.lfo2Rate, pv.lfo2Sync, pv.lfo2Div, pv.lfo2Depth, pv.lfo2Dest, pv.lfo2Amount } };
    for (int i = 0; i < 2; ++i)
    {
        const auto& slot = slots[i];
        lfos.setSlot (i, juce::jlimit (0, 6, (int) valueOf (slot.shape)), valueOf (slot.rate), valueOf (slot.sync) > 0.5f,
                      divisionToBeats ((int) valueOf (slot.div)), valueOf (slot.depth),
                      juce::jlimit (0, 27, (int) valueOf (slot.dest)), valueOf (slot.amount));
    }
    // inputLevel is followed later in the sub-block, so the LFOs see the level as it stood at the
    // end of the previous sub-block.
    lfos.setInputLevel (inputLevel);
}

// Builds the effects settings from plain values and, for the modulatable ones, from
// modulatedValues as refreshed at the start of this sub-block.
FxSettings KestralumAudioProcessor::readFxSettings() const noexcept
{
    const auto& pv = *paramValues;
    FxSettings s;
    s.driveOn = valueOf (pv.driveOn) > 0.5f;
    s.drive = modulatedValue (15);
    s.warmth = valueOf (pv.warmth);
    s.driveMix = valueOf (pv.driveMix);
    s.filterOn = valueOf (pv.filterOn) > 0.5f;
    s.filterType = juce::jlimit (0, 2, (int) valueOf (pv.filterType));
    s.cutoff = modulatedValue (13);
    s.resonance = modulatedValue (14);
    s.chorusOn = valueOf (pv.chorusOn) > 0.5f;
    s.chorusRate = valueOf (pv.chorusRate);
    s.chorusDepth = modulatedValue (16);
    s.chorusMix = valueOf (pv.chorusMix);
    s.delayOn = valueOf (pv.delayOn) > 0.5f;
    // A synced delay takes its time from the tempo processBlock stored in displayState for this
    // block, which falls back to 120 when the host gives none.
    s.delayTime = valueOf (pv.delaySync) > 0.5f
                      ? FxChain::syncedDelayMs (displayState.bpm.load(), divisionToBeats ((int) valueOf (pv.delayDiv)))
                      : valueOf (pv.delayTime);
    s.feedback = valueOf (pv.feedback);
    s.delayMix = modulatedValue (17);
    s.reverbOn = valueOf (pv.reverbOn) > 0.5f;
    s.reverbSize = valueOf (pv.reverbSize);
    s.damping = valueOf (pv.damping);
    s.reverbMix = modulatedValue (18);
    s.fxMix = valueOf (pv.fxMix);
    s.eqOn = valueOf (pv.eqOn) > 0.5f;
    s.eqLow = valueOf (pv.eqLow);
    s.eqMid = valueOf (pv.eqMid);
    s.eqHigh = valueOf (pv.eqHigh);
    return s;
}

NoteTargeter::Settings KestralumAudioProcessor::readTargetSettings() const noexcept
{
    const auto& pv = *paramValues;
    NoteTargeter::Settings s;
    s.correctMode = juce::jlimit (0, 2, (int) valueOf (pv.correctMode));
    s.correction = valueOf (pv.correction);
    s.keepVibrato = valueOf (pv.keepVibrato);
    s.retuneMs = valueOf (pv.retune);
    s.rootNote = juce::jlimit (0, 11, (int) valueOf (pv.rootNote));
    s.scale = juce::jlimit (0, 12, (int) valueOf (pv.scale));
    const std::atomic<float>* switches[12] = { pv.noteC, pv.noteCs, pv.noteD, pv.noteDs, pv.noteE, pv.noteF,
                                               pv.noteFs, pv.noteG, pv.noteGs, pv.noteA, pv.noteAs, pv.noteB };
    s.noteSwitches = 0;
    // Bit i is switches[i], so noteC is bit 0 and noteE bit 4; with just those two on the mask is
    // 1 | 16 = 17.
    for (int i = 0; i < 12; ++i)
        if (valueOf (switches[i]) > 0.5f)
            s.noteSwitches |= 1 << i;
    s.tolCents = valueOf (pv.tolCents);
    s.tolTimeMs = valueOf (pv.tolTime);
    return s;
}

// Read again every sub-block; the oscillator mix and detune come from their LFO destinations, the
// rest straight from the parameters.
SynthSettings KestralumAudioProcessor::readSynthSettings() const noexcept
{
    const auto& pv = *paramValues;
    SynthSettings s;
    s.waveA = juce::jlimit (0, 4, (int) valueOf (pv.waveA));
    s.waveB = juce::jlimit (0, 4, (int) valueOf (pv.waveB));
    s.oscMix = modulatedValue (9);
    s.octave = (int) valueOf (pv.octave);
    s.fine = valueOf (pv.fine);
    s.detune = modulatedValue (10);
    s.unison = (int) valueOf (pv.unison);
    s.subLevel = valueOf (pv.subLevel);
    s.noiseLevel = valueOf (pv.noiseLevel);
    s.glide = valueOf (pv.glide);
    s.attack = valueOf (pv.attack);
    s.decay = valueOf (pv.decay);
    s.sustain = valueOf (pv.sustain);
    s.release = valueOf (pv.release);
    s.polyphony = (int) valueOf (pv.polyphony);
    return s;
}

// processBlock calls this only with a file player present and no file input; it also needs a
// stereo input bus and at least two buffer channels.
void KestralumAudioProcessor::autoMonoInput (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (getTotalNumInputChannels() < 2 || buffer.getNumChannels() < 2 || n <= 0)
        return;

    // A microphone on one input of a stereo device feeds both sides, bypass and recording included.
    static constexpr float silence[maxSubBlock] {};
    // A cleared buffer is fed to the side follower as silence in chunks of at most maxSubBlock, so
    // the follower still advances by n samples without reading the channels.
    if (buffer.hasBeenCleared())
    {
        for (int done = 0; done < n; done += maxSubBlock)
            inputSides.follow (silence, silence, std::min (maxSubBlock, n - done));
        return;
    }
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    // follow updates which side sounds; feed then rewrites both channels in place, so everything
    // that later reads the buffer hears the chosen side.
    inputSides.follow (left, right, n);
    inputSides.feed (left, right, left, right, n);
}

// Splits the host block into sub-blocks on a grid of maxSubBlock samples counted by sampleClock,
// cut short at each MIDI event, so parameter reads, LFO steps and MIDI timing all happen at
// sub-block starts.
void KestralumAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Output channels beyond the inputs may hold leftover data; clearing them keeps it from being
    // read as input or passed on.
    for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    // Without a prepare there are no alignment lines to run through.
    if (delayMask == 0 || paramValues == nullptr)
    {
        // An unprepared processor silences the whole buffer, inputs included.
        buffer.clear();
        return;
    }

    // inputSource 1 selects the file player, which overwrites up to two channels of the buffer
    // before anything reads it.
    fileInputThisBlock = filePlayer != nullptr && inputSource.load() == 1;
    if (fileInputThisBlock)
        filePlayer->getNextAudioBlock (buffer, std::min (buffer.getNumChannels(), 2), n);
    else if (filePlayer != nullptr)
        autoMonoInput (buffer, n);

    // ppq stays -1 when the host gives no position, and playing stays false without a play head.
    double bpm = 120.0, ppq = -1.0;
    bool playing = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
        {
            if (auto hostBpm = position->getBpm())
                bpm = *hostBpm;
            if (auto hostPpq = position->getPpqPosition())
                ppq = *hostPpq;
            playing = position->getIsPlaying();
        }
    // A tempo that is not finite or not positive counts as no tempo.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 120.0;
    lfos.setTempo (bpm, ppq, playing);
    // Stored every block, since the chord and delay settings in the sub-blocks below read the
    // tempo back from here.
    displayState.bpm.store (bpm);

    // On-screen keyboard notes are applied before any host event, as if at sample 0 of the block.
    keyboardNotes.drainNoteEvents ([this] (const juce::MidiMessage& m) { handleMidiMessage (m); });

    // The peaks are maxima over the whole block: each sub-block raises them, and
    // publishBlockDisplay sends them once at the end.
    blockInputPeak[0] = blockInputPeak[1] = 0.0f;
    blockOutputPeak[0] = blockOutputPeak[1] = 0.0f;

    auto event = midi.cbegin();
    const auto end = midi.cend();
    int pos = 0;
    while (pos < n)
    {
        // Events at or before the sub-block start are applied before it is processed; several
        // events at one position all go together.
        for (; event != end && (*event).samplePosition <= pos; ++event)
            handleMidiEvent ((*event).data, (*event).numBytes);

        // The length stops at the next multiple of maxSubBlock in sampleClock and at the next
        // event. With sampleClock 40, n 100 and an event at 10, the first sub-block is min(100,
        // 24) cut to 10; the next starts at 10 with sampleClock 50 and runs min(90, 14) = 14
        // samples, after which sampleClock is 64 and sub-blocks are 32 long until the tail.
        int len = std::min (n - pos, maxSubBlock - (int) (sampleClock % maxSubBlock));
        if (event != end)
            len = std::min (len, (*event).samplePosition - pos);

        processSubBlock (buffer, pos, len);
        sampleClock += len;
        pos += len;
    }

    // Events at or beyond the block end are still applied now rather than dropped.
    for (; event != end; ++event)
        handleMidiEvent ((*event).data, (*event).numBytes);

    // The recorder takes the final output after all sub-blocks; with one output channel, channel 0
    // is written to both sides.
    if (recorder != nullptr && buffer.getNumChannels() > 0)
    {
        const bool stereoOut = getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2;
        const float* channels[2] = { buffer.getReadPointer (0), buffer.getReadPointer (stereoOut ? 1 : 0) };
        recorder->write (channels, n);
    }

    publishBlockDisplay();
}

// Sends the block's meters, pitch, voice count, vocoder bands, LFO state and held keys to
// displayState once per block; each field is stored only when it changed.
void KestralumAudioProcessor::publishBlockDisplay() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        publish (displayState.inputPeak[c], blockInputPeak[c]);
        publish (displayState.outputPeak[c], blockOutputPeak[c]);
    }
    publish (displayState.outputNote, outputNote);
    publish (displayState.hasPitch, pitchDetector.voiced);
    publish (displayState.pitchHz, pitchDetector.pitchHz);
    publish (displayState.activeVoices, synth.countActiveVoices());
    // While the mix rests at 0 the vocoder is skipped and keeps its old count; the display
    // follows the Bands knob all the same (the levels are then 0).
    const int bands = vocoderAtRest ? std::clamp ((int) valueOf (paramValues->vocBands), 4, Vocoder::maxBands)
                                    : std::clamp (vocoder.getBandCount(), 0, Vocoder::maxBands);
    // At rest the count comes from the Bands knob clamped to 4 up to maxBands, otherwise from the
    // vocoder clamped to 0 up to maxBands; either way it bounds the loops below.
    publish (displayState.numBands, bands);
    const float* levels = vocoder.getLevels();
    for (int b = 0; b < bands; ++b)
        publish (displayState.bandLevels[b], levels[b]);
    // Bands beyond the count read 0; they only need clearing once after the count went down.
    for (int b = bands; b < publishedBandCount; ++b)
        publish (displayState.bandLevels[b], 0.0f);
    // Remembered so the next block clears only what lies between the new count and this one: going
    // from 24 bands to 16 zeroes bands 16 to 23 once, and the loop is empty afterwards.
    publishedBandCount = bands;
    for (int i = 0; i < 2; ++i)
    {
        publish (displayState.lfoValue[i], lfos.getSlot (i).value);
        publish (displayState.lfoPhase[i], (float) lfos.getSlot (i).phase);
    }
    // Each of the four words carries 32 keys' held state, as kept by setNoteHeld.
    for (int i = 0; i < 4; ++i)
        publish (displayState.heldNotes[i], heldNoteWords[i]);
}

// Runs the whole voice chain for n samples, at most maxSubBlock, from start in buffer: input and
// gate, pitch detection and targeting, shifter, chords, layers, synth, vocoder, latency alignment,
// voice tone, effects and output. Each parameter and modulated value is read once per sub-block.
void KestralumAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (subBlockObserver)
        subBlockObserver (start, n);

    const auto& pv = *paramValues;
    const bool bypassed = valueOf (pv.bypass) > 0.5f;

    // The LFOs move before any modulatedValue read below, so every stage of this sub-block sees
    // the same offsets.
    setLfoSlots();
    lfos.advance (n);
    refreshModulatedValues();

    // The buffers that stages write or add into start cleared, as far as this sub-block uses
    // them (in steps of 8, which the compiler turns into a few wide stores); those that the
    // loops below fill sample by sample are left as they are.
    float stageBuffers[13][maxSubBlock];
    // n rounded up to a multiple of 8 and capped at maxSubBlock: n 13 clears 16 samples of each
    // buffer.
    const int clearedLength = std::min ((n + 7) & ~7, maxSubBlock);
    for (auto& stageBuffer : stageBuffers)
        for (int k = 0; k < clearedLength; k += 8)
            for (int j = 0; j < 8; ++j)
                stageBuffer[k + j] = 0.0f;
    auto& [shifted, voiceL, voiceR, layerVoiceL, layerVoiceR, layerOtherL, layerOtherR, synthL, synthR, synthSum, vocL,
           vocR, arpEnv] = stageBuffers;
    float inL[maxSubBlock], inR[maxSubBlock], mono[maxSubBlock];
    float wetL[maxSubBlock], wetR[maxSubBlock], dryL[maxSubBlock], dryR[maxSubBlock];
    float dryMono[maxSubBlock], outMono[maxSubBlock];

    // Input channels.
    const int inputChannels = fileInputThisBlock ? std::min (buffer.getNumChannels(), 2)
                                                 : std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    // With no input channel srcL is null and the input reads as silence.
    const float* srcL = inputChannels > 0 ? buffer.getReadPointer (0, start) : nullptr;
    // A mono input serves as both sides, so inR repeats inL.
    const float* srcR = inputChannels > 1 ? buffer.getReadPointer (1, start) : srcL;

    // Gate.
    const float gateDb = valueOf (pv.gate);
    // The gate is inactive at -89.9 dB and below and while bypassed; gateGain is then left as it
    // was and the input passes unscaled.
    const bool gateActive = gateDb > -89.9f && ! bypassed;
    const float threshold = gateThreshold (gateDb, decibelsToGain);
    const float openSlew = gateOpenSlew;
    const float closeSlew = gateCloseSlew;
    // The conversion from decibels is redone only when the parameter moves; the target is set
    // before the ramp is filled below.
    inputGainSmooth.setTargetValue (inputGainTarget (valueOf (pv.inputGain), decibelsToGain));

    for (int k = 0; k < n; ++k)
        inL[k] = srcL != nullptr ? usableOrZero (srcL[k]) : 0.0f;
    for (int k = 0; k < n; ++k)
        inR[k] = srcR != nullptr ? usableOrZero (srcR[k]) : 0.0f;
    // Input meters read the channels before the gate and the input gain.
    blockInputPeak[0] = peakOf (inL, n, blockInputPeak[0]);
    blockInputPeak[1] = peakOf (inR, n, blockInputPeak[1]);

    // What the voice chain hears. A host may hand a mono track to one input of the stereo bus and
    // feed the other digital silence (Ardour 7.3 does), or a take may move between the sides: the
    // voice then hears the sounding side on both, at its own level. inL and inR stay the host's
    // channels for bypass and the dry signal.
    float heard[maxSubBlock];
    // Only a VST 3 instance with stereo input and no file player uses the side chooser here; with
    // a file player, autoMonoInput already worked on the buffer itself.
    if (filePlayer == nullptr && wrapperType == wrapperType_VST3 && inputChannels > 1)
    {
        float heardL[maxSubBlock], heardR[maxSubBlock];
        inputSides.follow (inL, inR, n);
        inputSides.feed (inL, inR, heardL, heardR, n);
        for (int k = 0; k < n; ++k)
            heard[k] = (heardL[k] + heardR[k]) * 0.5f;
    }
    else
    {
        for (int k = 0; k < n; ++k)
            heard[k] = (inL[k] + inR[k]) * 0.5f;
    }

    // The gate follows the heard signal before the input gain, so the gain knob does not move the
    // threshold.
    if (gateActive)
    {
        for (int k = 0; k < n; ++k)
        {
            followEnvelope (gateEnvelope, std::abs (heard[k]), gateAttackCoeff, gateReleaseCoeff);
            // Hysteresis: opening needs the envelope above the threshold, closing needs it below
            // half the threshold (about 6 dB lower), so an envelope hovering at the threshold does
            // not chatter.
            if (gateEnvelope > threshold)
                gateOpen = true;
            else if (gateEnvelope < threshold * 0.5f)
                gateOpen = false;
            // gateGain moves a fraction of the way towards 1 or 0 each sample, at the open or
            // close slew, and scales both channels and the heard signal alike.
            gateGain += ((gateOpen ? 1.0f : 0.0f) - gateGain) * (gateOpen ? openSlew : closeSlew);
            inL[k] *= gateGain;
            inR[k] *= gateGain;
            heard[k] *= gateGain;
        }
    }

    float ramp[3][maxSubBlock];
    fillSmoothed (inputGainSmooth, ramp[0], n);
    // mono is the gated heard signal times the smoothed input gain; it feeds the level follower,
    // the input FIFO, the detector, the shifter, the layers and the vocoder's modulator.
    for (int k = 0; k < n; ++k)
        mono[k] = heard[k] * ramp[0][k];
    for (int k = 0; k < n; ++k)
        followEnvelope (inputLevel, std::abs (mono[k]), levelAttackCoeff, levelReleaseCoeff);
    // gateClosed is true only while the gate is active and shut.
    publish (displayState.gateClosed, gateActive && ! gateOpen);
    inputFifo.push (mono, n);

    // Pitch detection.
    pitchDetector.setTracking (valueOf (pv.tracking));
    pitchDetector.pushSamples (mono, n);
    const bool voiced = pitchDetector.voiced;
    const float pitchHz = pitchDetector.pitchHz;

    // Target note and correction.
    const auto target = noteTargeter.process (readTargetSettings(), { noteHeld, noteStamp, noteMap }, voiced,
                                              pitchHz, n, sampleClock, sampleRate);
    // outputNote keeps the last note while the targeter reports no pitch; later stages and the
    // next sub-blocks read it as the current note.
    if (target.hasPitch)
        outputNote = target.outputNote;
    publish (displayState.keysSetNote, target.keysSetNote);
    publish (displayState.targetNote, (float) target.displayTargetNote);

    const float pitchShift = modulatedValue (1);

    // Lead voice.
    const auto semitonesToRatio = [] (float semitones) { return std::pow (2.0f, semitones / 12.0f); };
    // Shift and correction add in semitones before the conversion to a ratio, 2^(s/12): 12 gives
    // 2.0, -7 about 0.667. Both ratios are cached, so pow runs only when their inputs move.
    voiceShifter.setParameters (pitchRatio (pitchShift + noteTargeter.correctionOffset, semitonesToRatio),
                                formantRatio (modulatedValue (2), semitonesToRatio), modulatedValue (3),
                                voiced ? pitchHz : 0.0f);
    voiceShifter.process (mono, shifted, n);

    // Chord and arpeggio notes.
    ChordSettings chordSettings;
    chordSettings.chordType = juce::jlimit (0, 8, (int) valueOf (pv.chordType));
    chordSettings.rootNote = juce::jlimit (0, 11, (int) valueOf (pv.rootNote));
    chordSettings.scale = juce::jlimit (0, 12, (int) valueOf (pv.scale));
    chordSettings.arpMode = juce::jlimit (0, 4, (int) valueOf (pv.arpMode));
    chordSettings.arpRate = juce::jlimit (0, 13, (int) valueOf (pv.arpRate));
    chordSettings.arpOctaves = juce::jlimit (1, 3, (int) valueOf (pv.arpOctaves));
    chordSettings.arpGate = valueOf (pv.arpGate);
    chords.setSettings (chordSettings);
    // arpEnv, passed here, is the same buffer the layers receive below.
    const auto notes = chords.process ({ target.targetNote, outputNote, target.keysSetNote, target.heldKeyNotes,
                                         target.numHeldKeys, target.hasPitch, displayState.bpm.load() },
                                       arpEnv, n);

    // Harmony layers.
    const float sungNote = voiced && pitchHz > 0.0f ? 69.0f + 12.0f * std::log2 (pitchHz / 440.0f) : 60.0f;
    // sungNote above is the detected pitch as a fractional MIDI note, 69 + 12 log2(f / 440): 440
    // Hz gives 69, 220 Hz gives 57; without a pitch it is 60.
    for (int i = 0; i < 2; ++i)
        runLayer (i, notes, mono, arpEnv, voiced, pitchHz, sungNote, layerVoiceL, layerVoiceR, layerOtherL,
                  layerOtherR, n);

    // Synthesizer.
    synth.setParameters (readSynthSettings());
    synth.setGainTargets (valueOf (pv.excite), inputLevel);
    // The tracking voice is gated on only while voiced and the followed level exceeds 0.004 (about
    // -48 dB); its note is the output note plus the pitch shift, or -1 while no note has been
    // found yet.
    synth.updateTrackVoice (valueOf (pv.voiceTrack) > 0.5f, voiced && inputLevel > 0.004f,
                            outputNote > 0.0f ? outputNote + pitchShift : -1.0f);
    synth.render (synthL, synthR, n, synthSum);

    // Main vocoder. While its mix is and stays 0 its output is multiplied by zero: it is cleared
    // once and skipped, and starts again from rest under the mix's fade-in.
    const int carrierSource = juce::jlimit (0, 2, (int) valueOf (pv.vocSource));
    // carrierNote keeps the last voiced note, so the buzz carrier holds its pitch through unvoiced
    // passages.
    if (voiced && outputNote > 0.0f)
        carrierNote = outputNote + pitchShift;
    carrierGainSmooth.setTargetValue (carrierGainTarget (valueOf (pv.vocCarrier), decibelsToGain));
    modulatorGainSmooth.setTargetValue (modulatorGainTarget (valueOf (pv.vocModulator), decibelsToGain));
    vocMixSmooth.setTargetValue (modulatedValue (12));
    // The vocoder runs while the mix ramps or aims anywhere but 0; only a settled zero mix lets it
    // rest.
    if (vocMixSmooth.isSmoothing() || vocMixSmooth.getTargetValue() != 0.0f)
    {
        vocoderAtRest = false;
        const double buzzIncrement = VocoderCarrier::buzzIncrement (carrierNote, sampleRate);
        float carrier[maxSubBlock], carrierGain[maxSubBlock], modulator[maxSubBlock];
        for (int k = 0; k < n; ++k)
        {
            // Source 0 doubles the synth's sum, 1 is the buzz at carrierNote and 2 is noise.
            if (carrierSource == 0)
                carrier[k] = 2.0f * synthSum[k];
            else if (carrierSource == 1)
                carrier[k] = VocoderCarrier::nextBuzz (buzzPhase, buzzIncrement);
            else
                carrier[k] = VocoderCarrier::nextNoise (noiseSeed);
            carrierGain[k] = carrierGainSmooth.getNextValue();
            // The modulator gain is applied before the vocoder and the carrier gain after it, on
            // the vocoder's output.
            modulator[k] = modulatorGainSmooth.getNextValue() * mono[k];
        }
        VocoderSettings vocoderSettings;
        vocoderSettings.bands = (int) valueOf (pv.vocBands);
        vocoderSettings.emphasis = modulatedValue (11);
        vocoderSettings.attack = valueOf (pv.vocAttack);
        vocoderSettings.release = valueOf (pv.vocRelease);
        vocoderSettings.width = modulatedValue (6);
        vocoderSettings.shift = modulatedValue (26);
        vocoderSettings.bandWidth = modulatedValue (27);
        vocoderSettings.unvoiced = valueOf (pv.unvoiced);
        vocoderSettings.sibilanceLevel = 1.0f;
        vocoder.setParameters (vocoderSettings);
        vocoder.process (modulator, carrier, vocL, vocR, n);
        for (int k = 0; k < n; ++k)
        {
            vocL[k] *= carrierGain[k];
            vocR[k] *= carrierGain[k];
        }
    }
    else
    {
        // Skipping keeps both smoothers' ramps in step with time while the vocoder is idle.
        carrierGainSmooth.skip (n);
        modulatorGainSmooth.skip (n);
        // The reset runs once when the vocoder goes to rest, so it starts from cleared state when
        // the mix rises again.
        if (! vocoderAtRest)
        {
            vocoder.reset();
            vocoderAtRest = true;
        }
    }

    // Latency alignment: everything but the shifted voice waits for the shifter.
    synthBlendSmooth.setTargetValue (modulatedValue (8));
    // The value the input gain reached at the end of this sub-block; the aligned dry voice is
    // scaled by it as one constant.
    const float inputGainNow = inputGainSmooth.getCurrentValue();
    fillSmoothed (synthBlendSmooth, ramp[0], n);
    fillSmoothed (vocMixSmooth, ramp[1], n);
    // The wet sum so far is the blended synth and vocoder plus the layers' other output.
    for (int k = 0; k < n; ++k)
    {
        wetL[k] = ramp[0][k] * synthL[k] + ramp[1][k] * vocL[k] + layerOtherL[k];
        wetR[k] = ramp[0][k] * synthR[k] + ramp[1][k] * vocR[k] + layerOtherR[k];
    }
    // The lines hold a sub-block beyond the latency, so the whole sub-block goes in before
    // the delayed one comes out.
    writeRing (dryDelayL, delayMask, delayIndex, inL, n);
    writeRing (dryDelayR, delayMask, delayIndex, inR, n);
    writeRing (wetDelayL, delayMask, delayIndex, wetL, n);
    writeRing (wetDelayR, delayMask, delayIndex, wetR, n);
    writeRing (heardDelay, delayMask, delayIndex, heard, n);
    // The read starts latencySamples behind the write start: with delayIndex 10, latencySamples
    // 256 and mask 1023 it is (10 - 256) & 1023 = 778.
    const int readIndex = (delayIndex - latencySamples) & delayMask;
    readRing (dryDelayL, delayMask, readIndex, dryL, n);
    readRing (dryDelayR, delayMask, readIndex, dryR, n);
    readRing (wetDelayL, delayMask, readIndex, wetL, n);
    readRing (wetDelayR, delayMask, readIndex, wetR, n);
    readRing (heardDelay, delayMask, readIndex, dryMono, n);
    // Advancing with the mask wraps correctly only because the ring size, mask + 1, is a power of
    // two.
    delayIndex = (delayIndex + n) & delayMask;
    for (int k = 0; k < n; ++k)
        dryMono[k] *= inputGainNow;

    // Voice tone.
    voiceTone.update ({ modulatedValue (4), modulatedValue (5), valueOf (pv.unvoiced), modulatedValue (6),
                        voiced ? pitchDetector.confidence : 0.0f });
    // The detector's confidence, passed in the update above, counts only while voiced and is 0
    // otherwise.
    voiceTone.process (shifted, dryMono, voiceL, voiceR, n);

    // Voice sum.
    voiceBlendSmooth.setTargetValue (modulatedValue (7));
    fillSmoothed (voiceBlendSmooth, ramp[0], n);
    for (int k = 0; k < n; ++k)
    {
        // The voice blend scales only the lead voice; the layers' voice output is added at full
        // level.
        wetL[k] += ramp[0][k] * voiceL[k] + layerVoiceL[k];
        wetR[k] += ramp[0][k] * voiceR[k] + layerVoiceR[k];
    }

    // Effects.
    effects.setSettings (readFxSettings());
    // Effects work in place on the summed wet signal.
    effects.process (wetL, wetR, n);

    // Output: mix, level, clip latch and guard, bypass crossfade.
    mixSmooth.setTargetValue (valueOf (pv.mix));
    outGainSmooth.setTargetValue (outGainTarget (modulatedValue (19), decibelsToGain));
    bypassSmooth.setTargetValue (bypassed ? 1.0f : 0.0f);
    const bool guard = valueOf (pv.guard) > 0.5f;
    const int outputChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    float* outL = outputChannels > 0 ? buffer.getWritePointer (0, start) : nullptr;
    float* outR = outputChannels > 1 ? buffer.getWritePointer (1, start) : nullptr;

    fillSmoothed (mixSmooth, ramp[0], n);
    fillSmoothed (outGainSmooth, ramp[1], n);
    fillSmoothed (bypassSmooth, ramp[2], n);
    // wetL/wetR become the mixed output in place.
    int overs = 0;
    for (int k = 0; k < n; ++k)
    {
        // Mix crossfades dry to wet (0 is dry, 1 wet) and the output gain then scales both; with
        // mix 0.25, wet 0.8 and dry 0.4 that is 0.5 before the gain.
        const float l = ((wetL[k] - dryL[k]) * ramp[0][k] + dryL[k]) * ramp[1][k];
        const float r = ((wetR[k] - dryR[k]) * ramp[0][k] + dryR[k]) * ramp[1][k];
        // overs collects any sample above 1 in either channel without a branch per sample.
        overs |= (int) (std::abs (l) > 1.0f) | (int) (std::abs (r) > 1.0f);
        wetL[k] = l;
        wetR[k] = r;
    }
    // This code only sets the flag; the relaxed check skips the fenced store while it is already
    // set.
    if (overs != 0 && ! displayState.clipped.load (std::memory_order_relaxed))
        displayState.clipped.store (true);
    // Below the knee the curve is the identity.
    if (guard && std::max (peakOf (wetL, n, 0.0f), peakOf (wetR, n, 0.0f)) > 0.9f)
        for (int k = 0; k < n; ++k)
        {
            wetL[k] = softClip (wetL[k]);
            wetR[k] = softClip (wetR[k]);
        }
    // At full bypass the aligned input passes even if the wet path went non-finite.
    constexpr float largest = std::numeric_limits<float>::max();
    // Crossfades from wet to dry along the bypass ramp, four samples at a time: p of 1 or more
    // selects dry outright, otherwise the mix is kept where finite and zeroed where it is infinite
    // or NaN.
    int whole = 0;
    for (; whole + float4Count <= n; whole += float4Count)
    {
        const Float4 p = load4 (ramp[2] + whole);
        const Int4 bypass = p >= 1.0f;
        for (auto [wet, dry] : { std::pair { wetL, dryL }, std::pair { wetR, dryR } })
        {
            const Float4 w = load4 (wet + whole), d = load4 (dry + whole);
            const Float4 mixed = (d - w) * p + w;
            // abs4(mixed) <= largest is false for infinities and NaN, so those lanes keep no bits
            // and read as 0.0f.
            const Int4 finite = (Int4) mixed & (abs4 (mixed) <= largest);
            // Bypassed lanes take dry's bits; the others take the masked mix.
            const Float4 out = (Float4) (((Int4) d & bypass) | (finite & ~bypass));
            std::memcpy (wet + whole, &out, sizeof out);
        }
    }
    // The same selection for the last n % 4 samples.
    for (int k = whole; k < n; ++k)
    {
        const float p = ramp[2][k];
        const float l = (dryL[k] - wetL[k]) * p + wetL[k];
        const float r = (dryR[k] - wetR[k]) * p + wetR[k];
        wetL[k] = p >= 1.0f ? dryL[k] : (std::abs (l) <= largest ? l : 0.0f);
        wetR[k] = p >= 1.0f ? dryR[k] : (std::abs (r) <= largest ? r : 0.0f);
    }
    // outMono, the average of both channels, is what a mono output and the output FIFO get.
    for (int k = 0; k < n; ++k)
        outMono[k] = (wetL[k] + wetR[k]) * 0.5f;
    if (outR != nullptr)
    {
        std::copy (wetL, wetL + n, outL);
        std::copy (wetR, wetR + n, outR);
    }
    else if (outL != nullptr)
    {
        std::copy (outMono, outMono + n, outL);
    }
    // Output meters read the final stereo result even when only one channel is written.
    blockOutputPeak[0] = peakOf (wetL, n, blockOutputPeak[0]);
    blockOutputPeak[1] = peakOf (wetR, n, blockOutputPeak[1]);
    outputFifo.push (outMono, n);
}

// Messages of one to three bytes are wrapped and handled; longer and empty ones only raise the
// activity counter.
void KestralumAudioProcessor::handleMidiEvent (const juce::uint8* data, int numBytes) noexcept
{
    // A message longer than a short one (system exclusive) would be copied to the heap
    // when wrapped; none of them does anything here but count as activity.
    if (numBytes > 3 || numBytes <= 0)
    {
        ++displayState.midiActivity;
        return;
    }
    // Timestamp 0, as the event's position is already given by the sub-block it is applied before.
    handleMidiMessage (juce::MidiMessage (data, numBytes, 0.0));
}

// Keeps noteHeld and its bit form in step; key 60 is bit 28 of word 1. key must lie in 0 to 127.
void KestralumAudioProcessor::setNoteHeld (int key, bool held) noexcept
{
    noteHeld[key] = held;
    const auto bit = 1u << (key % 32);
    heldNoteWords[key / 32] = held ? heldNoteWords[key / 32] | bit : heldNoteWords[key / 32] & ~bit;
}

void KestralumAudioProcessor::setHeldNoteOff (int key) noexcept
{
    setNoteHeld (key, false);
    // noteMap holds the note the key started, so the release matches it even if the scale changed
    // since the press.
    const int note = noteMap[key];
    // Under scale lock two keys may sound one note: it sounds while any of them is held.
    for (int other = 0; other < 128; ++other)
        if (noteHeld[other] && noteMap[other] == note)
            return;
    synth.noteOff (note);
}

void KestralumAudioProcessor::handleMidiMessage (const juce::MidiMessage& message) noexcept
{
    ++displayState.midiActivity;
    const auto& pv = *paramValues;

    // By default JUCE's isNoteOn() is false for velocity 0 and isNoteOff() true, so such a message
    // takes the note-off branch.
    if (message.isNoteOn())
    {
        // The mask keeps the key within the 128-entry per-key arrays.
        const int key = message.getNoteNumber() & 0x7F;
        int note = key;
        if (valueOf (pv.scaleLock) > 0.5f)
            note = juce::jlimit (0, 127, nearestScaleNote ((float) key, juce::jlimit (0, 11, (int) valueOf (pv.rootNote)),
                                                           juce::jlimit (0, 12, (int) valueOf (pv.scale)), 0xFFF));
        noteMap[key] = note;
        // The counter rises with each press, so noteStamp gives the targeter the order in which
        // held keys were pressed.
        noteStamp[key] = ++noteStampCounter;
        setNoteHeld (key, true);
        synth.noteOn (note, (float) message.getVelocity() / 127.0f);
    }
    else if (message.isNoteOff())
    {
        setHeldNoteOff (message.getNoteNumber() & 0x7F);
    }
    else if (message.isController())
    {
        const int controller = message.getControllerNumber();
        // Controller 64 is the sustain pedal; values 64 and up hold.
        if (controller == 64)
            synth.setSustain (message.getControllerValue() >= 64);
        else if (controller == 123 || controller == 120)
        {
            // Controllers 120 and 123 (all sound off, all notes off) silence the synth and clear
            // every held key; noteMap and noteStamp keep their entries until the keys are pressed
            // again.
            synth.allNotesOff();
            std::fill (std::begin (noteHeld), std::end (noteHeld), false);
            std::fill (std::begin (heldNoteWords), std::end (heldNoteWords), 0u);
        }
    }
    else if (message.isPitchWheel())
    {
        // Maps the 14-bit wheel, 0 to 16383 centred on 8192, to -2 up to just under +2.
        synth.setPitchBend ((float) (message.getPitchWheelValue() - 8192) / 8192.0f * 2.0f);
    }
}

} // namespace kestralum
