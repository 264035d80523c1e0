#include "engine/KestralumAudioProcessor.h"

#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/common/AudioMath.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/ParameterLayout.h"
#include "engine/fileio/Recorder.h"
#include "engine/TreeValuesWithoutUndo.h"
#include "presets/GuardedXmlReader.h"
#include "presets/PresetManager.h"

#include <cmath>

namespace kestralum
{

std::pair<float, float> makeEnvelopeCoefficients (double rate, double attackMs, double releaseMs) noexcept
{
    return { (float) std::exp (-1.0 / (std::max (attackMs, 0.01) * 0.001 * rate)),
             (float) std::exp (-1.0 / (std::max (releaseMs, 0.01) * 0.001 * rate)) };
}

float softClipAbove (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= 0.9f)
        return x;
    // In float the curve rounds up to exactly 1.0 for large inputs: stay just below it.
    const float bent = std::min (0.9f + 0.1f * std::tanh ((magnitude - 0.9f) / 0.1f), 0.99999994f);
    return std::copysign (bent, x);
}

KestralumAudioProcessor::StartupEnd::~StartupEnd() { cancelPendingUpdate(); }

void KestralumAudioProcessor::StartupEnd::handleAsyncUpdate()
{
    if (callback)
        callback();
}

KestralumAudioProcessor::HostAnnouncement::~HostAnnouncement() { cancelPendingUpdate(); }

void KestralumAudioProcessor::HostAnnouncement::handleAsyncUpdate()
{
    if (callback)
        callback();
}

KestralumAudioProcessor::KestralumAudioProcessor (bool createIoThreads)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "KESTRALUM", createParameterLayout())
{
    // The tree's adapters pass their first value message on even when nothing changed; take it
    // now, so reporting unchanged values to the host later never reads as an edit.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.addParameterListener (ranged->getParameterID(), &editCounter);

    presetManager = std::make_unique<PresetManager> (parameters, &undoManager);
    hostProgramCount = getNumPrograms();
    quietValues = std::make_unique<DeferredHostReport> (getParameters().size(), nullptr);
    heardByHost = std::make_unique<DeferredHostReport> (getParameters().size(), nullptr);
    deferredReport = std::make_unique<DeferredHostReport> (getParameters().size(), [this] { settleQuietLoad(); });
    hostAnnouncement.callback = [this] { settleRestore(); };
    presetManager->onPresetStateChanged = [this] { announceValuesToHost(); };
    presetManager->setValueQuietly = [this] (juce::RangedAudioParameter& parameter, float value) {
        return setValueQuietly (parameter, value);
    };

    if (createIoThreads && wrapperType == wrapperType_Standalone)
    {
        startIoThreads();
        isStandaloneIo = true;
        startupEnded = false;
        startupEnd.callback = [this] { startupEnded = true; };
        startupEnd.triggerAsyncUpdate();

        // A first start has no saved state to replay: it opens on the Init preset's sound,
        // exactly as every later start does.
        startOnInitPreset();
    }

    for (int i = 0; i < 128; ++i)
        noteMap[i] = i;

    paramValues = std::make_unique<ParameterValues> (parameters);

    // Hosts may ask before the first prepare; the rates most sessions use give this.
    latencySamples = getLatencyForRate (44100.0);
    setLatencySamples (latencySamples);
}

KestralumAudioProcessor::~KestralumAudioProcessor()
{
    presetManager->onPresetStateChanged = nullptr;
    presetManager->setValueQuietly = nullptr;
    hostAnnouncement.callback = nullptr;
    hostAnnouncement.cancelPendingUpdate();
    deferredReport.reset();
    quietValues.reset();
    heardByHost.reset();
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.removeParameterListener (ranged->getParameterID(), &editCounter);
    startupEnd.cancelPendingUpdate();
    startupEnd.callback = nullptr;
    // The members then go in reverse order: the voice-chain state, the recorder (closing a
    // running recording), the file player, and the rest.
}

void KestralumAudioProcessor::startIoThreads()
{
    if (filePlayer != nullptr)
        return;

    filePlayer = std::make_unique<FilePlayer>();
    recorder = std::make_unique<Recorder>();
    if (getSampleRate() > 0.0)
        filePlayer->prepareToPlay (getSampleRate(), std::max (getBlockSize(), 512));
}

const juce::String KestralumAudioProcessor::getName() const { return "KESTRALUM"; }
double KestralumAudioProcessor::getTailLengthSeconds() const { return 6.0; }
bool KestralumAudioProcessor::acceptsMidi() const { return true; }
bool KestralumAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* KestralumAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* KestralumAudioProcessor::createEditor()
{
    return new KestralumAudioProcessorEditor (*this);
}

bool KestralumAudioProcessor::hasEditor() const { return true; }

int KestralumAudioProcessor::getNumPrograms() { return std::max (presetManager->getNumPresets(), 1); }

int KestralumAudioProcessor::getCurrentProgram()
{
    const int shown = programShownAfterRestore.load();
    if (shown >= 0 && editCounter.count.load() == editCountAtRestore.load())
        return shown;
    return programOfPresetState();
}

int KestralumAudioProcessor::programOfPresetState() noexcept
{
    // Hosts re-send a program only when it differs from this, and the VST 3 wrapper maps this
    // onto the program count it was given at construction. An edited program, no preset, or a
    // preset saved since then counts as none: re-selecting a program then reloads it, and a new
    // user preset is never mapped onto the last program the host knows.
    const int index = presetManager->currentIndex.load();
    if (index < 0 || index >= hostProgramCount || presetManager->dirty.load())
        return -1;
    return index;
}

void KestralumAudioProcessor::setCurrentProgram (int index)
{
    presetManager->loadPreset (index, false);
}

const juce::String KestralumAudioProcessor::getProgramName (int index) { return presetManager->getPresetName (index); }

void KestralumAudioProcessor::changeProgramName (int, const juce::String&) {}

void KestralumAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = presetManager->createStateXml())
        copyXmlToBinary (*xml, destData);
}

void KestralumAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (isStandaloneIo && ! startupEnded)
    {
        // The standalone wrapper replays the state of its last exit: start clean instead.
        startupEnded = true;
        startOnInitPreset();
        return;
    }

    // The restore replaces whatever a program change left to report; the host reads every value after it.
    quietValues->cancel();
    deferredReport->cancel();
    restoringThread.store (juce::Thread::getCurrentThreadId());
    bool restored = false;
    if (data != nullptr && sizeInBytes > 0)
        if (auto xml = GuardedXmlReader::parseBinary (data, sizeInBytes))
            restored = presetManager->restoreFromXml (*xml);
    restoringThread.store (nullptr);

    // Anything else changes nothing, bypass included; the standalone application says so.
    if (! restored)
        refusedStates.fetch_add (1);
    else if (isStandaloneIo)
        if (auto* bypass = parameters.getParameter ("bypass"))
            bypass->setValueNotifyingHost (0.0f);

    if (wrapperType != wrapperType_VST3)
        return;

    // The host reads every value and the program right after a restore (the wrapper passes
    // nothing on during one), keeps the program and may send it back at any time later. An
    // edited state, or one without a program the host knows, therefore shows the program it
    // came from (or the first), inside the host's range, and sending that back changes nothing;
    // after the next change it counts as none again, so choosing it then reloads it.
    const int index = presetManager->currentIndex.load();
    editCountAtRestore.store (editCounter.count.load());
    programShownAfterRestore.store (programOfPresetState() >= 0 ? -1 : (index >= 0 && index < hostProgramCount ? index : 0));
    hostAnnouncement.triggerAsyncUpdate();
}

void KestralumAudioProcessor::startOnInitPreset()
{
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    presetManager->loadPreset (0);
    parameters.copyState(); // flushes pending changes so the cleared history stays empty
    undoManager.clearUndoHistory();
}

bool KestralumAudioProcessor::setValueQuietly (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // Off the message thread a load's changes must not reach the parameter tree's listeners
    // there and then: the tree would record them into the user's open undo step. Such a load
    // sets its values quietly, at once for the audio thread, and passes them on itself after
    // the last one (see announceValuesToHost). A restore reports nothing anyway (the wrapper
    // passes nothing on during one, and the host reads after it).
    if (wrapperType != wrapperType_VST3 || restoringThread.load() == juce::Thread::getCurrentThreadId())
        return false;
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return false;

    parameter.setValue (normalisedValue);
    // The audio thread reads the tree's copy of each value: it plays the new one at once.
    if (auto* raw = parameters.getRawParameterValue (parameter.getParameterID()))
        raw->store (parameter.convertFrom0to1 (parameter.getValue()));
    quietValues->markPending (parameter.getParameterIndex(), parameter.getValue());
    return true;
}

void KestralumAudioProcessor::announceValuesToHost()
{
    if (wrapperType != wrapperType_VST3)
        return;
    programShownAfterRestore.store (-1);

    // A restore reports nothing itself: the host reads the values after it.
    if (restoringThread.load() == juce::Thread::getCurrentThreadId())
        return;
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;
    if (! messageManager->isThisTheMessageThread())
    {
        reportQuietValues();
        return;
    }

    // On the message thread the wrapper has passed each changed value on as it was set.
    reportCurrentProgram();
}

void KestralumAudioProcessor::reportQuietValues()
{
    // On the host's thread, inside its program change: the VST 3 wrapper passes these on to the
    // host at once (the host reads its view as soon as the call returns), and the interface
    // hears of them. Only a value the parameter still holds, and nothing that changes what the
    // audio thread reads: it has played these values since the load.
    heardByHost->cancel();
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        const auto loaded = quietValues->takePending (i);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        if (! loaded.has_value() || ranged == nullptr || ranged->getValue() != *loaded)
            continue;
        ranged->sendValueChangedMessageToListeners (*loaded);
        deferredReport->markPending (i, *loaded);
        heardByHost->markPending (i, *loaded);
    }
    deferredReport->schedule();
}

void KestralumAudioProcessor::settleQuietLoad()
{
    // The tree belongs to the message thread: it gets its copies here, without an undo step.
    const juce::ScopedLock sl (presetManager->treeCopyLock);
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (const auto loaded = deferredReport->takePending (i); loaded.has_value())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]); ranged != nullptr && ranged->getValue() == *loaded)
                copyValueToTreeWithoutUndo (parameters, *ranged);
    reportCurrentProgram();
}

void KestralumAudioProcessor::settleRestore()
{
    // A host may restore a state right after its program change (Ardour does when it reopens a
    // session) and still hold, or even send back later, the program's values it heard of then.
    // Those it heard and the restore changed are passed on again, as the restore left them.
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (const auto heard = heardByHost->takePending (i); heard.has_value() && all[i]->getValue() != *heard)
            all[i]->sendValueChangedMessageToListeners (all[i]->getValue());
    reportCurrentProgram();
}

void KestralumAudioProcessor::reportCurrentProgram()
{
    // The wrapper passes the current program on as a fraction of its count: none has no place in 0..1.
    if (getCurrentProgram() >= 0)
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

bool KestralumAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    // Some VST 3 hosts (Ardour 7.3) declare a mono bus for a mono track and still pass two
    // channels, which the framework's wrapper answers with silence. A VST 3 instance therefore
    // keeps stereo buses; a mono track then leaves one input dead (see fillDeadInputChannel).
    const bool monoAllowed = wrapperType != wrapperType_VST3;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const bool outputOk = out == stereo || (monoAllowed && out == mono);
    const bool inputOk = in.isDisabled() || in == stereo || (monoAllowed && in == mono);
    return outputOk && inputOk;
}

int KestralumAudioProcessor::getLatencyForRate (double rate) const noexcept
{
    return PitchShifter::frameSizeFor (rate > 0.0 ? rate : 44100.0);
}

float KestralumAudioProcessor::getModulatedValue (juce::RangedAudioParameter* parameter, int destination) const noexcept
{
    if (parameter == nullptr)
        return 0.0f;
    float v = parameter->getValue();
    const float offset = lfos.getOffset (destination);
    if (offset != 0.0f)
        v = juce::jlimit (0.0f, 1.0f, v + offset);
    return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
}

void KestralumAudioProcessor::refreshModulatedValues() noexcept
{
    // Converting a value to and from its normalised form costs far more than the comparison,
    // and both the value and its offset mostly stay put from one sub-block to the next.
    const auto& pv = *paramValues;
    for (int destination = 1; destination < kNumLfoDestinations; ++destination)
    {
        auto* parameter = pv.destinations[destination];
        if (parameter == nullptr)
            continue;
        const auto* floatParameter = pv.destinationFloats[destination];
        const float stored = floatParameter != nullptr ? floatParameter->get() : parameter->getValue();
        const float offset = lfos.getOffset (destination);
        auto& entry = modulatedValues[(size_t) destination];
        if (stored == entry.stored && offset == entry.offset)
            continue;

        // The same mapping as getModulatedValue, from the one stored value just read.
        float v = floatParameter != nullptr ? parameter->convertTo0to1 (stored) : stored;
        if (offset != 0.0f)
            v = juce::jlimit (0.0f, 1.0f, v + offset);
        entry.stored = stored;
        entry.offset = offset;
        entry.value = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    }
}

void KestralumAudioProcessor::resetSmoothers()
{
    const auto& pv = *paramValues;
    const int rampSamples = (int) std::floor (0.02 * sampleRate);
    const auto resetTo = [rampSamples] (juce::SmoothedValue<float>& s, float value) {
        s.reset (rampSamples);
        s.setCurrentAndTargetValue (value);
    };
    resetTo (inputGainSmooth, decibelsToGain (valueOf (pv.inputGain)));
    resetTo (voiceBlendSmooth, pv.voiceBlend->convertFrom0to1 (pv.voiceBlend->getValue()));
    resetTo (synthBlendSmooth, pv.synthBlend->convertFrom0to1 (pv.synthBlend->getValue()));
    resetTo (vocMixSmooth, pv.vocMix->convertFrom0to1 (pv.vocMix->getValue()));
    resetTo (mixSmooth, valueOf (pv.mix));
    resetTo (outGainSmooth, decibelsToGain (pv.outGain->convertFrom0to1 (pv.outGain->getValue())));
    resetTo (bypassSmooth, valueOf (pv.bypass) > 0.5f ? 1.0f : 0.0f);
    resetTo (carrierGainSmooth, decibelsToGain (valueOf (pv.vocCarrier)));
    resetTo (modulatorGainSmooth, decibelsToGain (valueOf (pv.vocModulator)));
}

void KestralumAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    if (filePlayer != nullptr)
        filePlayer->prepareToPlay (sampleRate, samplesPerBlock);

    pitchDetector.prepare (sampleRate);
    voiceShifter.prepare (sampleRate);
    for (auto& layer : layers)
        layer.prepare (sampleRate);
    layers[1].followAnalysisOf (layers[0]);
    chords.prepare (sampleRate);

    noteTargeter.reset();
    std::tie (gateAttackCoeff, gateReleaseCoeff) = makeEnvelopeCoefficients (sampleRate, 0.5, 60.0);
    gateEnvelope = 0.0f;
    gateOpen = false;
    gateGain = 0.0f;
    gateOpenSlew = 1.0f - (float) std::exp (-1.0 / (0.001 * sampleRate));
    gateCloseSlew = 1.0f - (float) std::exp (-1.0 / (0.08 * sampleRate));
    inputSides.prepare (sampleRate);
    std::fill (std::begin (noteStamp), std::end (noteStamp), 0u);

    voiceTone.prepare (sampleRate);
    synth.prepare (sampleRate);
    // Notes can arrive before the first sub-block reads the settings: they need the stored polyphony.
    synth.setParameters (readSynthSettings());
    vocoder.prepare (sampleRate);
    lfos.prepare (sampleRate);
    effects.prepare (sampleRate);

    std::tie (levelAttackCoeff, levelReleaseCoeff) = makeEnvelopeCoefficients (sampleRate, 3.0, 120.0);
    inputLevel = 0.0f;
    buzzPhase = 0.0;

    latencySamples = voiceShifter.getLatencySamples();
    if (getLatencySamples() != latencySamples)
        setLatencySamples (latencySamples);

    // Room for a whole sub-block beyond the latency: each sub-block is written in before it is read.
    int lineSize = 1;
    while (lineSize < latencySamples + maxSubBlock + 2)
        lineSize <<= 1;
    for (auto* line : { &dryDelayL, &dryDelayR, &wetDelayL, &wetDelayR, &heardDelay })
        line->assign ((size_t) lineSize, 0.0f);
    delayMask = lineSize - 1;
    delayIndex = 0;

    sampleClock = 0;
    resetSmoothers();

    noteTargeter.correctionOffset = 0.0f;
    outputNote = -1.0f;
    std::fill (std::begin (noteHeld), std::end (noteHeld), false);
    std::fill (std::begin (heldNoteWords), std::end (heldNoteWords), 0u);
}

void KestralumAudioProcessor::releaseResources()
{
    if (filePlayer != nullptr)
        filePlayer->releaseResources();
    voiceShifter.reset();
    synth.reset();
    vocoder.reset();
    effects.reset();
}

} // namespace kestralum

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestralum::KestralumAudioProcessor (true);
}
