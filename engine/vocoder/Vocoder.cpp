/*
 * Splits a modulator into bands, follows each band's level, and imposes those levels on the
 * matching bands of a carrier, panning and summing them into a stereo pair. At 44.1 to 192 kHz the
 * bands go through the block filter banks and envelope stages, eight bands to a vector; at other
 * rates each band uses two cascaded band-passes and one-pole followers. process glides shift and
 * band width and retunes the carrier bands. Then, per chunk, it tracks sibilance and an air band
 * from the modulator, blends noise into the carrier, and mixes the bands over the air. An instance
 * with an analysisLeader can take the leader's modulator analysis while edit counters and recorded
 * input show the two states agree.
 */
#include "engine/vocoder/Vocoder.h"

#include "engine/synth/Synth.h"
#include "engine/common/VectorClones.h"
#include "engine/common/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kestralum
{
namespace
{
constexpr double pi = 3.141592653589793238463;
constexpr int lanes = 8;
constexpr float envelopeFloor = 0.003f; // keeps a silent carrier band from dividing by zero
constexpr float fallbackGain = 1.4f;

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// RBJ band-pass with 0 dB at the centre.
void designBandPass (BiquadCoefficients& c, double sampleRate, double frequency, double q) noexcept
{
    const double f = std::clamp (frequency, 5.0, 0.49 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    // Coefficients are divided by a0 = 1 + alpha; b0 = alpha and b2 = -alpha give unity gain at
    // the centre whatever q is.
    const double alpha = std::sin (w) / (2.0 * q);
    const double d = 1.0 / (1.0 + alpha);
    c.b0 = (float) (alpha * d);
    c.b1 = 0.0f;
    c.b2 = (float) (-alpha * d);
    c.a1 = (float) (-2.0 * std::cos (w) * d);
    c.a2 = (float) ((1.0 - alpha) * d);
}

// Q for a band the given octaves wide, sqrt(2^N) / (2^N - 1), times 0.85, which widens the band:
// one octave gives 1.414 × 0.85 ≈ 1.20.
double bandPassQ (double octaves) noexcept
{
    const double e = std::exp2 (octaves);
    return std::sqrt (e) / (e - 1.0) * 0.85;
}

float onePoleRise (double seconds, double sampleRate) noexcept
{
    // Step of a one-pole smoother with that time constant: 2 ms at 48 kHz gives about 0.0104.
    return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
}

float decayCoefficient (float milliseconds, double sampleRate) noexcept
{
    // Fraction of the old envelope kept per sample, as processFallback uses it; the 0.01 ms floor
    // keeps the exponent finite, and 10 ms at 48 kHz keeps about 0.9979.
    return (float) std::exp (-1.0 / (std::max (milliseconds, 0.01f) * 0.001 * sampleRate));
}

// 0 at or below -6 dB of high over low band level, 1 at or above 0 dB, smooth between.
float sibilanceAmount (float high, float low) noexcept
{
    // Written negated so that a NaN level also gives zero.
    if (! (high > 0.001f))
        return 0.0f;
    // The tiny offsets keep a silent low band from dividing by zero.
    const float r = (high + 1.0e-9f) / (low + 1.0e-9f);
    if (r >= 1.0f)
        return 1.0f;
    if (r > 0.5011872f)
    {
        // Maps -6..0 dB onto 0..1 and applies smoothstep: a ratio of about 0.708 (-3 dB) gives x =
        // 0.5 and an amount of 0.5.
        const float x = (20.0f * std::log10 (r) + 6.0f) / 6.0f;
        return (3.0f - 2.0f * x) * x * x;
    }
    return 0.0f;
}

// Each band's carrier output scaled to its modulator envelope and summed into both outputs,
// eight bands at a time; within a sample the lanes are summed across the groups of eight
// first and then from lane 0 to lane 7.
KESTRALUM_VECTOR_CLONES void mixBands (const float* __restrict band, const float* __restrict modEnv,
                                      const float* __restrict carEnv, const float* __restrict gainLeft,
                                      const float* __restrict gainRight, float* __restrict peak, float* __restrict left,
                                      float* __restrict right, int count, int n) noexcept
{
    // Per-sample partial sums, one per lane, so n must not exceed maxBlockRows; the first group
    // writes them and later groups add to them.
    alignas (32) float sumLeft[VocoderFilterBank::maxBlockRows * lanes];
    alignas (32) float sumRight[VocoderFilterBank::maxBlockRows * lanes];
    const FloatLanes floor = FloatLanes {} + envelopeFloor;
    for (int offset = 0; offset < count; offset += lanes)
    {
        const FloatLanes gl = loadLanes (gainLeft + offset);
        const FloatLanes gr = loadLanes (gainRight + offset);
        FloatLanes highest = loadLanes (peak + offset);
        // Bands are stored by groups: the eight bands from offset hold n samples each, interleaved
        // lane by lane from offset × n, so sample j of the group starts at base + j × 8.
        const int base = offset * n;
        for (int j = 0; j < n; ++j)
        {
            const int i = base + j * lanes;
            const FloatLanes m = loadLanes (modEnv + i);
            const FloatLanes e = loadLanes (carEnv + i);
            // The carrier band is divided by its own envelope, never below envelopeFloor, and
            // multiplied by the modulator's, so the band takes the modulator's level whatever the
            // carrier's.
            const FloatLanes y = loadLanes (band + i) * m / (e > floor ? e : floor);
            // Each band's highest modulator envelope is kept across all chunks of one process
            // call.
            highest = highest > m ? highest : m;
            if (offset == 0)
            {
                storeLanes (sumLeft + j * lanes, y * gl);
                storeLanes (sumRight + j * lanes, y * gr);
            }
            else
            {
                storeLanes (sumLeft + j * lanes, loadLanes (sumLeft + j * lanes) + y * gl);
                storeLanes (sumRight + j * lanes, loadLanes (sumRight + j * lanes) + y * gr);
            }
        }
        storeLanes (peak + offset, highest);
    }
    for (int j = 0; j < n; ++j)
    {
        const float* l = sumLeft + j * lanes;
        const float* r = sumRight + j * lanes;
        left[j] += l[0] + l[1] + l[2] + l[3] + l[4] + l[5] + l[6] + l[7];
        right[j] += r[0] + r[1] + r[2] + r[3] + r[4] + r[5] + r[6] + r[7];
    }
}
} // namespace

static_assert (VocoderFilterBank::maxBlockRows >= 64 && VocoderEnvelope::maxBlockRows >= 64, "a chunk fits one block");

void Vocoder::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double fs = sampleRate;
    // Only this range of rates uses the block banks; every other rate takes the per-band fallback.
    highQuality = fs >= 44100.0 && fs <= 192000.0;

    lowFollower.prepare (fs);
    lowFollower.configure (LevelFollower::meanAbsolute, 0.001f, 0.02f, 30.0f);
    highFollower.prepare (fs);
    highFollower.configure (LevelFollower::meanAbsolute, 0.001f, 0.02f, 30.0f);
    carrierFollower.prepare (fs);
    carrierFollower.configure (LevelFollower::power, 0.005f, 0.05f, 0.0f);

    designLowPass (lowSplit.coefficients, fs, 800.0, 0.7071);
    // The split and air corners are capped at 0.4 of the rate, so at low rates they stay below
    // Nyquist.
    designHighPass (highSplit.coefficients, fs, std::min (0.4 * fs, 3500.0), 0.7071);
    // Two sections of a 4th-order Butterworth high-pass.
    designHighPass (airFilter[0].coefficients, fs, std::min (0.4 * fs, 8500.0), 0.5412);
    designHighPass (airFilter[1].coefficients, fs, std::min (0.4 * fs, 8500.0), 1.3066);

    // Sibilance smoothing steps: the fast track rises in 2 ms and falls in 40 ms; the slow one,
    // driven by the fast, rises in 1 ms and falls in 30 ms.
    fastRise = onePoleRise (0.002, fs);
    fastFall = onePoleRise (0.04, fs);
    slowRise = onePoleRise (0.001, fs);
    slowFall = onePoleRise (0.03, fs);

    // Shift and width start at their targets instead of gliding from earlier values.
    smoothedShift = settings.shift;
    smoothedBandWidth = settings.bandWidth;
    // A band count of 0 and the out-of-range last values make setParameters redesign the bands,
    // envelope times, gains and pans for the new rate.
    bandCount = 0;
    lastRetuneNote = 1000.0f;
    lastRetuneWidth = -1.0f;
    lastAttack = lastRelease = -1.0f;
    // setParameters prepares the banks before reset clears them; reset touches the banks only once
    // bands exist.
    setParameters (settings);
    reset();
}

void Vocoder::reset() noexcept
{
    for (auto& band : bandState)
        band.reset();

    if (highQuality && bandCount > 0)
    {
        analysisBank.reset();
        synthesisBank.reset();
        modEnvelopes.reset();
        carrierEnvelopes.reset();
    }

    lowSplit.reset();
    highSplit.reset();
    lowFollower.reset();
    highFollower.reset();
    carrierFollower.reset();
    sibilanceFast = sibilanceSlow = 0.0f;
    airFilter[0].reset();
    airFilter[1].reset();
    std::fill (std::begin (levels), std::end (levels), 0.0f);
    // The noise generator restarts from the same seed, so a reset instance repeats its noise.
    noiseState = 0x2545f491u;
    // Any change to the analysis state bumps analysisEdits, so a follower must see its leader
    // agree again; clearing recordedCount stops followers matching this instance's old input.
    ++analysisEdits;
    recordedCount = 0;
}

void Vocoder::setParameters (const VocoderSettings& newSettings) noexcept
{
    // Non-finite values fall back to the defaults; band count, shift, band width and the two
    // levels are also clamped, while width is limited only where the pan spread uses it.
    const VocoderSettings defaults;
    VocoderSettings s = newSettings;
    s.bands = std::clamp (s.bands, 4, maxBands);
    s.emphasis = finiteOr (s.emphasis, defaults.emphasis);
    s.attack = finiteOr (s.attack, defaults.attack);
    s.release = finiteOr (s.release, defaults.release);
    s.width = finiteOr (s.width, defaults.width);
    s.shift = std::clamp (finiteOr (s.shift, defaults.shift), -12.0f, 12.0f);
    s.bandWidth = std::clamp (finiteOr (s.bandWidth, defaults.bandWidth), 0.25f, 3.0f);
    s.unvoiced = std::clamp (finiteOr (s.unvoiced, defaults.unvoiced), 0.0f, 1.0f);
    s.sibilanceLevel = std::clamp (finiteOr (s.sibilanceLevel, defaults.sibilanceLevel), 0.0f, 1.0f);
    settings = s;

    // A new band count redesigns every band and invalidates the stored times, emphasis and width,
    // so both blocks below run for the new bands.
    if (settings.bands != bandCount)
    {
        bandCount = settings.bands;
        designBands();
        ++analysisEdits;
        lastEmphasis = 1000.0f;
        lastWidth = lastAttack = lastRelease = -1.0f;
    }

    if (std::abs (settings.attack - lastAttack) > 0.0001f || std::abs (settings.release - lastRelease) > 0.001f)
    {
        lastAttack = settings.attack;
        lastRelease = settings.release;
        ++analysisEdits;
        if (highQuality)
        {
            // The block envelopes take seconds; the carrier's are fixed at 0.5 ms attack and 12 ms
            // release, matching the fallback coefficients below.
            modEnvelopes.setTimes (settings.attack * 0.001f, settings.release * 0.001f);
            carrierEnvelopes.setTimes (0.0005f, 0.012f);
        }
        for (int b = 0; b < bandCount; ++b)
        {
            auto& band = bandState[b];
            band.modAttack = decayCoefficient (settings.attack, sampleRate);
            band.modRelease = decayCoefficient (settings.release, sampleRate);
            band.carrierAttack = decayCoefficient (0.5f, sampleRate);
            band.carrierRelease = decayCoefficient (12.0f, sampleRate);
        }
    }

    if (std::abs (settings.emphasis - lastEmphasis) > 0.01f || std::abs (settings.width - lastWidth) > 0.001f)
    {
        lastEmphasis = settings.emphasis;
        lastWidth = settings.width;
        const float spread = std::clamp (settings.width, 0.0f, 1.0f) * 0.7f;
        for (int b = 0; b < bandCount; ++b)
        {
            auto& band = bandState[b];
            // t runs from -1 at the lowest band to +1 at the highest, tilting gain by up to
            // ±emphasis dB: with 6 dB and 16 bands, band 0 gets 0.501 and band 15 gets 1.995.
            const float t = bandCount < 2 ? 0.0f : 2.0f * (float) b / (float) (bandCount - 1) - 1.0f;
            band.gain = std::pow (10.0f, t * settings.emphasis / 20.0f);
            const float o = (b % 2 == 1 ? 1.0f : -1.0f) * spread; // even bands left, odd bands right
            // Constant-power pan: width 1 gives o = -0.7 for an even band, so left ≈ 0.922 and
            // right ≈ 0.387, their squares summing to 1.
            band.panLeft = std::sqrt ((1.0f - o) / 2.0f);
            band.panRight = std::sqrt ((1.0f + o) / 2.0f);
        }
    }
}

void Vocoder::setRatio (float newRatio) noexcept
{
    // Non-finite ratios become 1; the carrier bands pick up the new ratio at the next process.
    ratio = std::isfinite (newRatio) ? std::clamp (newRatio, 0.5f, 2.0f) : 1.0f;
}

float Vocoder::getLevel (int band) const noexcept
{
    // Bands beyond the current count read 0, because designBands clears them.
    return band >= 0 && band < maxBands ? levels[band] : 0.0f;
}

float Vocoder::getCentre (int band) const noexcept
{
    return band >= 0 && band < maxBands ? centres[band] : 0.0f;
}

void Vocoder::designBands() noexcept
{
    const int n = bandCount;
    const double top = highQuality ? 8500.0 : std::min (0.4 * sampleRate, 8500.0);
    // Bands divide the span from 80 Hz to the top evenly in octaves: 16 bands up to 8500 Hz are
    // about 0.42 octave each, and each centre is the geometric middle of its band, band 0 near
    // 92.6 Hz.
    octavesPerBand = std::log2 (top / 80.0) / n;

    for (int i = 0; i < maxBands; ++i)
    {
        centres[i] = i < n ? (float) (80.0 * std::exp2 ((i + 0.5) * octavesPerBand)) : 0.0f;
        if (i >= n)
            levels[i] = 0.0f;
    }

    if (highQuality)
    {
        analysisBank.prepare (sampleRate, n, 3, VocoderFilterBank::maxBlockSize);
        synthesisBank.prepare (sampleRate, n, 3, VocoderFilterBank::maxBlockSize);
        modEnvelopes.prepare (sampleRate, n, VocoderEnvelope::maxBlockSize);
        carrierEnvelopes.prepare (sampleRate, n, VocoderEnvelope::maxBlockSize);

        const double widthOctaves = std::min (octavesPerBand, 2.0);
        for (int i = 0; i < n; ++i)
        {
            analysisBank.setBand (i, centres[i], widthOctaves, 0);
            // Envelope smoothing follows the band: 0.35 of the centre, lowered for wider bands and
            // capped at 60 Hz; band 0 above, at 0.42 octave, gets about 28 Hz.
            const auto smoothingHz = (float) std::min (centres[i] * 0.35 * std::exp2 (-widthOctaves / 2.0), 60.0);
            modEnvelopes.setSmoothing (i, smoothingHz);
            carrierEnvelopes.setSmoothing (i, smoothingHz);
        }
    }
    else
    {
        // Both cascaded sections of a band get the same design.
        const double q = bandPassQ (octavesPerBand);
        for (int i = 0; i < n; ++i)
            for (auto& f : bandState[i].analysis)
                designBandPass (f.coefficients, sampleRate, centres[i], q);
    }

    // The out-of-range last note forces the carrier bands onto the new centres.
    lastRetuneNote = 1000.0f;
    retuneCarrierBands();
}

void Vocoder::retuneCarrierBands() noexcept
{
    // Semitones from ratio and shift: ratio 2 with shift -3 moves every carrier band up 9
    // semitones.
    const float note = 12.0f * std::log2 (ratio) + smoothedShift;
    // Small changes are ignored, so a nearly settled glide does not redesign on every call.
    if (std::abs (note - lastRetuneNote) < 0.005f && std::abs (smoothedBandWidth - lastRetuneWidth) < 0.002f)
        return;
    lastRetuneNote = note;
    lastRetuneWidth = smoothedBandWidth;

    const double factor = std::exp2 (note / 12.0);
    // Carrier band width is the analysis band width scaled by bandWidth and limited to 0.05..2
    // octaves.
    const double widthOctaves = std::clamp (smoothedBandWidth * octavesPerBand, 0.05, 2.0);

    if (highQuality)
    {
        for (int i = 0; i < bandCount; ++i)
            synthesisBank.setBand (i, std::max (centres[i] * factor, 20.0), widthOctaves, 0);
    }
    else
    {
        const double q = bandPassQ (widthOctaves);
        for (int i = 0; i < bandCount; ++i)
            for (auto& f : bandState[i].synthesis)
                designBandPass (f.coefficients, sampleRate, std::clamp (centres[i] * factor, 20.0, 0.45 * sampleRate), q);
    }
}

KESTRALUM_VECTOR_CLONES void Vocoder::process (const float* modulator, const float* carrier, float* left, float* right,
                                               int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Carrier shift and width glide over about 20 ms.
    const auto glide = (float) (1.0 - std::exp (-numSamples / (sampleRate * 0.02)));
    smoothedShift += (settings.shift - smoothedShift) * glide;
    if (std::abs (settings.shift - smoothedShift) < 0.002f)
        smoothedShift = settings.shift;
    smoothedBandWidth += (settings.bandWidth - smoothedBandWidth) * glide;
    if (std::abs (settings.bandWidth - smoothedBandWidth) < 0.0005f)
        smoothedBandWidth = settings.bandWidth;
    retuneCarrierBands();

    alignas (32) float gainLeft[maxBands] {};
    alignas (32) float gainRight[maxBands] {};
    alignas (32) float peaks[maxBands] {};
    for (int b = 0; b < bandCount; ++b)
    {
        // Per-band output gains for left and right, with the tilt and pan folded in.
        gainLeft[b] = bandState[b].gain * bandState[b].panLeft * outputGain;
        gainRight[b] = bandState[b].gain * bandState[b].panRight * outputGain;
    }

    const float unvoiced = settings.unvoiced;
    const float airLevel = settings.sibilanceLevel;

    // Reuse is decided before this call records its own input and edit count, which this
    // instance's followers will compare against.
    const Vocoder* analysed = canReuseAnalysis (modulator, numSamples) ? analysisLeader : nullptr;
    editsBeforeProcess = analysisEdits;
    // Input is recorded only when the call fits in one chunk; a longer call records nothing, so no
    // follower can match it.
    recordedCount = numSamples <= chunkSize ? numSamples : 0;
    if (recordedCount > 0)
        std::copy (modulator, modulator + numSamples, recordedInput);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* outLeft = left + start;
        float* outRight = right + start;
        alignas (32) float car[chunkSize];

        if (analysed == nullptr)
        {
            // The recursive states live in locals through the loop: the stores cannot alias them.
            auto lowPass = lowSplit, highPass = highSplit, air0 = airFilter[0], air1 = airFilter[1];
            auto low = lowFollower, high = highFollower;
            float fast = sibilanceFast, slow = sibilanceSlow;
            for (int j = 0; j < n; ++j)
            {
                // Non-finite modulator samples count as silence, both in the analysis and in the
                // recorded track.
                const float m = finiteOr (modulator[start + j], 0.0f);
                modTrack[j] = m;
                const float lowLevel = low.process (lowPass.process (m));
                const float highLevel = high.process (highPass.process (m));
                const float s = sibilanceAmount (highLevel, lowLevel);
                fast += (s - fast) * (s > fast ? fastRise : fastFall);
                slow += (fast - slow) * (fast > slow ? slowRise : slowFall);
                fastTrack[j] = fast;
                slowTrack[j] = slow;
                // The air band is the modulator's own content above the air corner, scaled later
                // by the slow track.
                airTrack[j] = air1.process (air0.process (m));
            }
            lowSplit = lowPass;
            highSplit = highPass;
            airFilter[0] = air0;
            airFilter[1] = air1;
            lowFollower = low;
            highFollower = high;
            sibilanceFast = fast;
            sibilanceSlow = slow;
        }
        // When reusing, the leader's tracks from its single chunk hold exactly this input's
        // analysis, because reuse requires the whole call to fit in one chunk.
        const Vocoder& source = analysed != nullptr ? *analysed : *this;

        auto carrierLevelFollower = carrierFollower;
        auto noise = noiseState;
        for (int j = 0; j < n; ++j)
        {
            float c = finiteOr (carrier[start + j], 0.0f);
            const float carrierLevel = carrierLevelFollower.process (c);

            // During sibilants, noise at the carrier's level crossfades (equal power) over the carrier.
            const float noiseAmount = source.fastTrack[j] * unvoiced;
            if (noiseAmount > 0.0001f)
            {
                const float theta = noiseAmount * (float) (pi / 2.0);
                // 1.7320508 gives uniform noise the carrier's RMS.
                c = std::sin (theta) * (float) Synth::nextRandom (noise) * 1.7320508f * carrierLevel + std::cos (theta) * c;
            }
            car[j] = c;

            // Air is gated by the carrier so a silent carrier stays silent.
            const float gate = std::min (carrierLevel * 333.33334f, 1.0f);
            const float air = gate * source.slowTrack[j] * airLevel * source.airTrack[j];
            // Air is written over the output and the band mix then adds to it, so whatever the
            // buffers held is replaced.
            outLeft[j] = air;
            outRight[j] = air;
        }
        carrierFollower = carrierLevelFollower;
        noiseState = noise;

        if (highQuality)
            processHighQuality (source.modTrack, car, outLeft, outRight, n, gainLeft, gainRight, peaks, analysed);
        else
            processFallback (source.modTrack, car, outLeft, outRight, n, gainLeft, gainRight, peaks);
    }

    // The banks and band envelopes flush their own states once per chunk.
    if (analysed == nullptr)
    {
        // Only the instance that ran its followers flushes them; a reusing instance takes already
        // flushed states from its leader below.
        lowFollower.flushDenormals();
        highFollower.flushDenormals();
    }
    carrierFollower.flushDenormals();

    // Copying the leader's analysis keeps this instance bitwise equal to it for the next
    // comparison.
    if (analysed != nullptr)
        copyAnalysisFrom (*analysed);
    // Every process call moves the counter by exactly one, which canReuseAnalysis checks on the
    // leader.
    ++analysisEdits;
    if (analysisLeader != nullptr)
    {
        // Checked after the work rather than before: a follower that starts in step with its
        // leader (both reset together) finds out here and shares from the next call on.
        matchedLeader = analysed != nullptr || analysisEquals (*analysisLeader);
        matchedLeaderEdits = analysisLeader->analysisEdits;
        matchedOwnEdits = analysisEdits;
    }

    // Meter levels: tilt gain times the highest modulator envelope in this call, since peaks start
    // at zero.
    for (int b = 0; b < bandCount; ++b)
        levels[b] = bandState[b].gain * peaks[b];
}

void Vocoder::processHighQuality (const float* mod, const float* car, float* left, float* right, int n,
                                  const float* gainLeft, const float* gainRight, float* peaks,
                                  const Vocoder* analysed) noexcept
{
    if (analysed == nullptr)
    {
        analysisBank.processBlock (mod, modulatorBands, n);
        // The envelope stage runs in place, so modulatorBands holds envelopes rather than band
        // signals by the time it reaches mixBands.
        modEnvelopes.processBlock (modulatorBands, modulatorBands, n);
    }
    synthesisBank.processBlock (car, carrierBands, n);
    carrierEnvelopes.processBlock (carrierBands, carrierEnvelopeBands, n);
    // A reusing instance mixes with the leader's envelopes, but its own carrier bands and carrier
    // envelopes are always computed.
    mixBands (carrierBands, analysed != nullptr ? analysed->modulatorBands : modulatorBands, carrierEnvelopeBands,
              gainLeft, gainRight, peaks, left, right, analysisBank.getPaddedCount(), n);
}

// The leader has run exactly once since both states were equal, on this same modulator.
bool Vocoder::canReuseAnalysis (const float* modulator, int numSamples) const noexcept
{
    const Vocoder* leader = analysisLeader;
    // All must hold: this instance matched the leader after its last call and has not changed
    // since; the leader has run exactly one process and nothing else since then; and it recorded
    // the same samples bitwise. The leader must therefore process before its followers in each
    // round.
    return leader != nullptr && highQuality && matchedLeader && analysisEdits == matchedOwnEdits
           && leader->editsBeforeProcess == matchedLeaderEdits && leader->analysisEdits == matchedLeaderEdits + 1
           && leader->recordedCount == numSamples && numSamples > 0
           && std::memcmp (leader->recordedInput, modulator, sizeof (float) * (size_t) numSamples) == 0;
}

// Bitwise, coefficients and settings included: equal bytes give equal results.
bool Vocoder::analysisEquals (const Vocoder& other) const noexcept
{
    const auto same = [] (const auto& a, const auto& b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    // Only the modulator side is compared; carrier filters, carrier envelopes and noise state may
    // differ.
    return highQuality && other.highQuality && sibilanceFast == other.sibilanceFast
           && sibilanceSlow == other.sibilanceSlow && same (lowFollower, other.lowFollower)
           && same (highFollower, other.highFollower) && same (lowSplit, other.lowSplit)
           && same (highSplit, other.highSplit) && same (airFilter, other.airFilter)
           && same (fastRise, other.fastRise) && same (fastFall, other.fastFall) && same (slowRise, other.slowRise)
           && same (slowFall, other.slowFall) && same (modEnvelopes, other.modEnvelopes)
           && same (analysisBank, other.analysisBank);
}

void Vocoder::copyAnalysisFrom (const Vocoder& other) noexcept
{
    // Copies the state that analysisEquals compares, except the sibilance step sizes, which depend
    // only on the sample rate.
    lowSplit = other.lowSplit;
    highSplit = other.highSplit;
    airFilter[0] = other.airFilter[0];
    airFilter[1] = other.airFilter[1];
    lowFollower = other.lowFollower;
    highFollower = other.highFollower;
    sibilanceFast = other.sibilanceFast;
    sibilanceSlow = other.sibilanceSlow;
    analysisBank = other.analysisBank;
    modEnvelopes = other.modEnvelopes;
}

void Vocoder::processFallback (const float* mod, const float* car, float* left, float* right, int n,
                               const float* gainLeft, const float* gainRight, float* peaks) noexcept
{
    // gainLeft and gainRight already include outputGain; dividing it out gives the fallback its
    // own fixed level.
    const float scale = fallbackGain / outputGain;

    for (int b = 0; b < bandCount; ++b)
    {
        auto& band = bandState[b];
        const float gl = gainLeft[b] * scale;
        const float gr = gainRight[b] * scale;
        float modEnvelope = band.modEnvelope;
        float carrierEnvelope = band.carrierEnvelope;
        float peak = peaks[b];

        for (int j = 0; j < n; ++j)
        {
            // Each modulator band passes through two identical band-pass sections and is
            // rectified.
            const float a = std::abs (band.analysis[1].process (band.analysis[0].process (mod[j])));
            // The envelope moves toward a, using the attack or release coefficient as the fraction
            // of the old value kept.
            modEnvelope = a + (modEnvelope - a) * (a > modEnvelope ? band.modAttack : band.modRelease);
            const float carrierBand = band.synthesis[1].process (band.synthesis[0].process (car[j]));
            const float c = std::abs (carrierBand);
            carrierEnvelope = c + (carrierEnvelope - c) * (c > carrierEnvelope ? band.carrierAttack : band.carrierRelease);
            // Same normalisation as mixBands: the carrier band is divided by its floored envelope
            // and scaled by the modulator's.
            const float y = carrierBand * modEnvelope / std::max (carrierEnvelope, envelopeFloor);
            left[j] += y * gl;
            right[j] += y * gr;
            peak = std::max (peak, modEnvelope);
        }

        // Band envelopes carry over to the next chunk and call.
        band.modEnvelope = modEnvelope;
        band.carrierEnvelope = carrierEnvelope;
        peaks[b] = peak;
    }
}

} // namespace kestralum
