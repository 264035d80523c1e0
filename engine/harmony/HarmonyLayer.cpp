/*
 * Renders one harmony layer and adds it into either the voice pair or the other pair of output
 * buffers. setTarget and setSettings feed it each sub-block. process cuts the block into chunks of
 * at most maxChunk and zeroes non-finite input. It then renders each chunk either through the
 * pitch shifter and a unison delay line, for the voice engine, or through detuned oscillators. The
 * oscillators are shaped by an envelope follower for the synth engine, and by the vocoder for the
 * others. A smoothed level, the optional gate and an equal-power pan are applied last. Changing
 * engine, or coming back after fading out, restarts the shifter, vocoder, follower and delay line,
 * but keeps the level and oscillator phases.
 */
#include "engine/harmony/HarmonyLayer.h"

#include "engine/KestralumAudioProcessor.h"
#include "engine/synth/Synth.h"
#include "engine/common/VectorClones.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Fixed vocoder settings of the layer's Vocoder and Talkbox engines.
VocoderSettings layerVocoderSettings (bool talkbox) noexcept
{
    VocoderSettings s;
    s.bands = talkbox ? 32 : 16;
    s.emphasis = talkbox ? 5.0f : 2.0f;
    s.attack = talkbox ? 3.0f : 4.0f;
    s.release = talkbox ? 35.0f : 60.0f;
    s.width = talkbox ? 0.1f : 0.3f;
    s.shift = 0.0f;
    s.bandWidth = 1.0f;
    s.unvoiced = 0.5f;
    s.sibilanceLevel = 1.0f;
    return s;
}

int nextPowerOfTwo (int n) noexcept
{
    // The smallest power of two not below n; n of 0 or less gives 1.
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace

HarmonyLayer::HarmonyLayer()
{
    // 5 ms attack and 80 ms release at the default rate, so the follower has coefficients even
    // before prepare.
    std::tie (followerAttack, followerRelease) = makeEnvelopeCoefficients (sampleRate, 5.0, 80.0);
}

void HarmonyLayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    shifter.prepare (sampleRate);
    vocoder.prepare (sampleRate);
    std::tie (followerAttack, followerRelease) = makeEnvelopeCoefficients (sampleRate, 5.0, 80.0);
    // At least 60 ms of delay, rounded up to a power of two so indices wrap with a mask, e.g. 2880
    // samples at 48000 Hz become 4096.
    unisonDelay.assign ((size_t) nextPowerOfTwo ((int) (0.06 * sampleRate)), 0.0f);
    reset();
}

void HarmonyLayer::reset() noexcept
{
    shifter.reset();
    vocoder.reset();
    followerLevel = 0.0f;
    std::fill (unisonDelay.begin(), unisonDelay.end(), 0.0f);
    unisonWrite = 0;
    // Oscillator phases are staggered by 0.17 of a cycle, so unison copies do not start in phase.
    for (int j = 0; j < maxUnison; ++j)
        oscPhase[j] = 0.17 * j;
    std::fill (std::begin (unisonLfoPhase), std::end (unisonLfoPhase), 0.0);
    level = 0.0f;
    // With started false, the next active process call restarts the processors.
    started = false;
}

void HarmonyLayer::setSettings (const HarmonyLayerSettings& newSettings) noexcept
{
    settings = newSettings;
    // engine is clamped to the four engines 0..3.
    settings.engine = std::clamp (settings.engine, 0, 3);
}

void HarmonyLayer::setTarget (bool isActive, float newTargetPitch, bool isVoiced, float newSungNote,
                              float newPitchHz) noexcept
{
    active = isActive;
    // An inactive or non-finite target keeps the last pitch, so a layer fading out holds its note.
    if (isActive && std::isfinite (newTargetPitch))
        targetPitch = newTargetPitch;
    if (isVoiced && std::isfinite (newSungNote))
        sungNote = newSungNote;
    // pitchHz is 0 whenever the input is unvoiced or the value is not finite.
    pitchHz = isVoiced && std::isfinite (newPitchHz) ? newPitchHz : 0.0f;
    voiced = isVoiced;
}

void HarmonyLayer::restart() noexcept
{
    // Unlike reset, this leaves level, oscillator and LFO phases and the write index alone, so an
    // engine switch mid-fade keeps its level.
    shifter.reset();
    vocoder.reset();
    followerLevel = 0.0f;
    std::fill (unisonDelay.begin(), unisonDelay.end(), 0.0f);
}

void HarmonyLayer::process (const float* input, const float* gate, float* voiceL, float* voiceR, float* otherL,
                            float* otherR, int n) noexcept
{
    // An inactive layer that has fully faded does no work and is marked not started, so it
    // restarts fresh when it comes back.
    if (! active && level <= 0.0f)
    {
        started = false;
        return;
    }

    if (! started || settings.engine != currentEngine)
    {
        restart();
        currentEngine = settings.engine;
        started = true;
    }

    const float p = std::clamp (settings.pan, -1.0f, 1.0f);
    // Equal-power pan scaled by √2, so the centre gives gain 1 on each side, e.g. p = 1 gives 0
    // left and √2 right.
    panLeft = std::sqrt ((1.0f - p) * 0.5f) * 1.4142135f;
    panRight = std::sqrt ((1.0f + p) * 0.5f) * 1.4142135f;

    const float targetLevel = active ? settings.gain : 0.0f;
    const bool voiceOut = currentEngine == voiceEngine;
    // Output is always added to the chosen buffers, never written over them.
    float* outL = voiceOut ? voiceL : otherL;
    float* outR = voiceOut ? voiceR : otherR;

    for (int pos = 0; pos < n; pos += maxChunk)
    {
        const int u = std::min (maxChunk, n - pos);

        float in[maxChunk];
        // Non-finite input samples become 0 before they can reach the shifter, follower or vocoder
        // state.
        for (int k = 0; k < u; ++k)
            in[k] = std::isfinite (input[pos + k]) ? input[pos + k] : 0.0f;

        float left[maxChunk] {}, right[maxChunk] {};
        if (voiceOut)
            renderVoice (in, left, right, u);
        else
            renderEngine (in, left, right, u);

        // A 6 ms one-pole per chunk, spread linearly over its samples.
        const float step = (float) (1.0 - std::exp (-u / (0.006 * sampleRate))) * (targetLevel - level) / (float) u;
        for (int k = 0; k < u; ++k)
        {
            level += step;
            // gate, when given, scales each sample on top of the smoothed level.
            const float g = gate != nullptr ? level * gate[pos + k] : level;
            outL[pos + k] += g * left[k] * panLeft;
            outR[pos + k] += g * right[k] * panRight;
        }
    }

    // An inactive layer's level snaps to zero below 0.0001, so the early return takes over on the
    // next call.
    if (! active && level <= 0.0001f)
    {
        level = 0.0f;
        started = false;
    }
}

void HarmonyLayer::renderVoice (const float* input, float* left, float* right, int n) noexcept
{
    // Ratio from the sung note to the target, clamped to two octaves either way, e.g. target 67
    // over sung 60 gives 2^(7/12) ≈ 1.498.
    const float ratio = std::clamp (std::exp2 ((targetPitch - sungNote) / 12.0f), 0.25f, 4.0f);
    // formant is in semitones and is turned into a frequency ratio.
    shifter.setParameters (ratio, std::exp2 (settings.formant / 12.0f), settings.character, voiced ? pitchHz : 0.0f);

    float shifted[maxChunk];
    shifter.process (input, shifted, n);

    const int copies = std::clamp (settings.unison, 1, maxUnison);
    const int length = (int) unisonDelay.size();
    // length is a power of two, so the mask wraps every index.
    const int mask = length - 1;
    if (copies == 1)
    {
        // The line keeps following the voice, so copies added later start from it and not from old audio.
        for (int k = 0; k < n; ++k)
        {
            unisonDelay[(size_t) unisonWrite] = shifted[k];
            unisonWrite = (unisonWrite + 1) & mask;
        }
        std::copy (shifted, shifted + n, left);
        std::copy (shifted, shifted + n, right);
        return;
    }

    // 1/√copies keeps the sum of uncorrelated copies near a single copy's level.
    const float norm = 1.0f / std::sqrt ((float) copies);
    for (int k = 0; k < n; ++k)
    {
        unisonDelay[(size_t) unisonWrite] = shifted[k];
        float accL = shifted[k], accR = shifted[k];
        for (int d = 1; d < copies; ++d)
        {
            // Each extra copy has its own LFO rate, e.g. 0.48, 0.65 and 0.82 Hz for d = 1, 2, 3.
            // Its delay is 8 ms plus 6 ms per copy, plus a sine divided by 2π·rate, so the delay's
            // rate of change peaks at detune/1731. Since 1200/ln 2 ≈ 1731, that is close to the
            // fractional pitch change of detune cents.
            const double rate = 0.31 + 0.17 * d;
            double& phase = unisonLfoPhase[d - 1];
            phase += rate / sampleRate;
            if (phase >= 1.0)
                phase -= 1.0;

            // Each copy wobbles in delay by a peak pitch deviation of about detune cents.
            const double delay = (settings.detune / 1731.0) / (twoPi * rate) * std::sin (twoPi * phase) + 0.008
                                 + 0.006 * d;
            // The read position is in samples behind the write index; a negative one wraps once.
            double readPos = unisonWrite - delay * sampleRate;
            if (readPos < 0.0)
                readPos += length;
            const int i0 = (int) readPos;
            const float frac = (float) (readPos - i0);
            const float a = unisonDelay[(size_t) (i0 & mask)];
            const float b = unisonDelay[(size_t) ((i0 + 1) & mask)];
            // Linear interpolation between the two neighbouring samples.
            const float v = a + (b - a) * frac;

            // Copies 1 and 3 lean left, copy 2 right.
            const float q = (d % 2 == 1) ? -0.8f : 0.8f;
            // For d = 1 (q = −0.8) the copy adds 1.8·0.5·1.41 ≈ 1.27 v left and 0.2·0.5·1.41 ≈
            // 0.14 v right.
            accL += (1.0f - q) * v * 0.5f * 1.41f;
            accR += (1.0f + q) * v * 0.5f * 1.41f;
        }
        unisonWrite = (unisonWrite + 1) & mask;
        left[k] = accL * norm;
        right[k] = accR * norm;
    }
}

KESTRALUM_VECTOR_CLONES void HarmonyLayer::renderEngine (const float* input, float* left, float* right, int n) noexcept
{
    const int copies = std::clamp (settings.unison, 1, maxUnison);
    // The target pitch in Hz, e.g. 69 gives 440, capped at 0.45 of the sample rate so a centre
    // copy advances under half a cycle per sample.
    const double frequency = std::min (440.0 * std::exp2 ((targetPitch - 69.0) / 12.0), 0.45 * sampleRate);
    const float h = std::clamp (settings.harmonics, 0.0f, 1.0f);
    const float noiseAmount = std::clamp (settings.noise, 0.0f, 1.0f) * 0.5f;
    const float norm = 1.0f / std::sqrt ((float) copies);
    const int engine = currentEngine;
    // The talkbox's saw share runs 0.4..1 with harmonics, while the other engines crossfade sine
    // to saw by h directly.
    const float talkboxBlend = 0.6f * h + 0.4f;

    double increment[maxUnison] {};
    float gainL[maxUnison] {}, gainR[maxUnison] {};
    if (copies == 1)
    {
        increment[0] = frequency / sampleRate;
        // A single copy is centred at 1/√2 per side.
        gainL[0] = gainR[0] = 0.70710677f;
    }
    else
    {
        for (int j = 0; j < copies; ++j)
        {
            // Copies spread evenly over −1..1, e.g. three give −1, 0 and 1. Each is detuned by up
            // to ±detune cents and panned by ±0.8 with equal power.
            const double o = 2.0 * j / (copies - 1) - 1.0;
            increment[j] = std::exp2 (o * settings.detune / 1200.0) * frequency / sampleRate;
            gainL[j] = (float) std::sqrt ((1.0 - 0.8 * o) * 0.5);
            gainR[j] = (float) std::sqrt ((1.0 + 0.8 * o) * 0.5);
        }
    }

    // Each copy's sine by phasor rotation from its phase at the chunk's start (double precision,
    // so it stays exact to float over a chunk): two sin/cos pairs per copy and chunk.
    double sinNow[maxUnison] {}, cosNow[maxUnison] {}, sinStep[maxUnison] {}, cosStep[maxUnison] {};
    for (int j = 0; j < copies; ++j)
    {
        sinNow[j] = std::sin (twoPi * oscPhase[j]);
        cosNow[j] = std::cos (twoPi * oscPhase[j]);
        sinStep[j] = std::sin (twoPi * increment[j]);
        cosStep[j] = std::cos (twoPi * increment[j]);
    }

    float carrier[maxChunk], oscL[maxChunk], oscR[maxChunk];
    for (int k = 0; k < n; ++k)
    {
        float sum = 0.0f, sumL = 0.0f, sumR = 0.0f;
        for (int j = 0; j < copies; ++j)
        {
            double& phase = oscPhase[j];
            // The correction is 0 away from the wrap; only near it is it worth the call.
            const double d = std::min (0.49, increment[j]);
            const double blep = phase < d || phase > 1.0 - d ? Synth::polyBlep (phase, d) : 0.0;
            const float saw = (float) (2.0 * phase - 1.0 - blep);
            const auto sine = (float) sinNow[j];
            // Angle addition rotates sin and cos forward by one increment per sample without a
            // trigonometric call.
            const double nextSin = sinNow[j] * cosStep[j] + cosNow[j] * sinStep[j];
            cosNow[j] = cosNow[j] * cosStep[j] - sinNow[j] * sinStep[j];
            sinNow[j] = nextSin;
            const float w = engine == talkboxEngine ? saw * talkboxBlend + sine * (1.0f - talkboxBlend)
                                                    : sine * (1.0f - h) + saw * h;
            phase += increment[j];
            if (phase >= 1.0)
                phase -= std::floor (phase);
            sumL += gainL[j] * w;
            sumR += gainR[j] * w;
            sum += w;
        }
        // One noise value per sample is shared by all copies: the carrier gets it whole, the
        // stereo oscillator outputs get 0.7 of it.
        const float z = (float) Synth::nextRandom (noiseSeed) * noiseAmount;
        carrier[k] = sum * norm + z;
        oscL[k] = sumL * norm + 0.7f * z;
        oscR[k] = sumR * norm + 0.7f * z;
    }

    if (engine == synthEngine)
    {
        for (int k = 0; k < n; ++k)
        {
            const float x = std::abs (input[k]);
            // A one-pole follower using the attack coefficient while the input rises above it, and
            // release while it falls.
            followerLevel = (followerLevel - x) * (x > followerLevel ? followerAttack : followerRelease) + x;
            // The follower level times 2.5, clamped to 1, is the amplitude, e.g. 0.2 gives 0.5.
            const float a = std::clamp (2.5f * followerLevel, 0.0f, 1.0f);
            left[k] = oscL[k] * 0.5f * a;
            right[k] = oscR[k] * 0.5f * a;
        }
        return;
    }

    const bool talkbox = engine == talkboxEngine;
    // Fixed settings for each engine are set every chunk, and the formant ratio is clamped to an
    // octave either way.
    vocoder.setParameters (layerVocoderSettings (talkbox));
    vocoder.setRatio (std::clamp (std::exp2 (settings.formant / 12.0f), 0.5f, 2.0f));
    vocoder.process (input, carrier, left, right, n);
    // A fixed make-up gain after the vocoder: 3 for the talkbox, 2.4 otherwise.
    const float scale = talkbox ? 3.0f : 2.4f;
    for (int k = 0; k < n; ++k)
    {
        left[k] *= scale;
        right[k] *= scale;
    }
}

} // namespace kestralum
