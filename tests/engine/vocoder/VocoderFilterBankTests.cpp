/*
 * Tests VocoderFilterBank and VocoderEnvelope. Helpers take each band's impulse response one
 * sample at a time, evaluate it at any frequency with a single-bin DFT, and compute the analogue
 * Butterworth band the design should follow. The tests cover the accepted prepare ranges, each
 * band's peak and shape, and NaN fallbacks. They also cover the 10 ms fade when a band leaves the
 * usable range and what reset restores. Finally they compare the vectorised sections with a scalar
 * loop, block processing with per-sample processing, and check the envelope's attack, release and
 * smoothing.
 */
#include "engine/vocoder/VocoderEnvelope.h"
#include "engine/vocoder/VocoderFilterBank.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace kestralum
{
namespace
{
constexpr double pi = 3.141592653589793238463;

// Impulse responses of every band of a bank: row b holds band b.
std::vector<std::vector<float>> impulseResponses (VocoderFilterBank& bank, int length)
{
    std::vector<std::vector<float>> rows ((size_t) bank.getBandCount(), std::vector<float> ((size_t) length));
    float out[VocoderFilterBank::maxBands] {};
    for (int n = 0; n < length; ++n)
    {
        // A unit impulse at sample 0 and zeros after, one process call per sample, fill every
        // band's row at once.
        bank.process (n == 0 ? 1.0f : 0.0f, out);
        for (size_t b = 0; b < rows.size(); ++b)
            rows[b][(size_t) n] = out[b];
    }
    return rows;
}

double magnitudeAt (const std::vector<float>& ir, double frequency, double sampleRate)
{
    // Evaluates the DTFT at one frequency. step is e^(−j2πf/fs), so phasor holds e^(−j2πfn/fs) at
    // sample n, and the magnitude of the weighted sum is the response's gain at f.
    const std::complex<double> step = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
    for (float h : ir)
    {
        sum += (double) h * phasor;
        phasor *= step;
    }
    return std::abs (sum);
}

// Bilinear-transform prewarp: the analogue angular frequency that lands on digital frequency hz.
// At 48 kHz, 12 kHz maps to 2·48000·tan(π/4) = 96000.
double prewarp (double hz, double fs) { return 2.0 * fs * std::tan (pi * hz / fs); }

// The digital frequency that the bilinear transform maps to analogue frequency w.
double unwarp (double w, double fs) { return fs / pi * std::atan (w / (2.0 * fs)); }

// Analogue Butterworth band-pass of the given order, edges prewarped like the design.
double analogueMagnitude (double frequency, double centre, double width, int sections, double fs)
{
    // Band edges sit half the width in octaves either side of the centre, so centre 1000 Hz with
    // width 1 gives 707.1 and 1414.2 Hz before prewarping.
    const double wl = prewarp (centre * std::exp2 (-width / 2.0), fs);
    const double wh = prewarp (centre * std::exp2 (width / 2.0), fs);
    const double w0sq = wl * wh;
    const double w = prewarp (frequency, fs);
    // Low-pass to band-pass mapping around the geometric centre √(wl·wh). It is 0 at the centre
    // and exactly −1 and +1 at the lower and upper edges, where the Butterworth magnitude is 1/√2.
    const double lowPassFrequency = (w * w - w0sq) / ((wh - wl) * w);
    // Butterworth of order sections: more sections steepen the skirts while the edges stay at −3
    // dB.
    return 1.0 / std::sqrt (1.0 + std::pow (lowPassFrequency, 2.0 * sections));
}

void layOutBands (VocoderFilterBank& bank, int bands)
{
    // Spreads the bands evenly in octaves from 80 to 8500 Hz. With 16 bands each gets
    // log2(106.25)/16 ≈ 0.42 octaves and the first is centred near 92.6 Hz. The 2-octave cap is
    // not reached for 4 or more bands (4 bands give 1.68).
    const double octaves = std::log2 (8500.0 / 80.0) / bands;
    for (int i = 0; i < bands; ++i)
        bank.setBand (i, 80.0 * std::exp2 ((i + 0.5) * octaves), std::min (octaves, 2.0), 0);
}
} // namespace

// One prepare attempt and whether the bank should accept it.
struct BankPrepareCase
{
    double rate;
    int bands, sections, block;
    bool accepted;
};

// googletest prints parameters through PrintTo, so a failing case names its rate, band count,
// section count and block.
void PrintTo (const BankPrepareCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.bands << " bands, " << c.sections << " sections, block " << c.block;
}

class VocoderFilterBankPrepare : public ::testing::TestWithParam<BankPrepareCase>
{
};

TEST_P (VocoderFilterBankPrepare, AcceptsOnlyTheSupportedRange)
{
    const auto& p = GetParam();
    VocoderFilterBank bank;
    EXPECT_EQ (bank.prepare (p.rate, p.bands, p.sections, p.block), p.accepted);
    EXPECT_EQ (bank.isPrepared(), p.accepted);

    VocoderEnvelope envelope;
    // The envelope is held to the same limits except sections, which it does not take: 44.1 to 192
    // kHz, 1 to 32 bands and blocks of 1 to 8192.
    const bool envelopeAccepts = p.rate >= 44100.0 && p.rate <= 192000.0 && p.bands >= 1 && p.bands <= 32
                                 && p.block >= 1 && p.block <= 8192;
    EXPECT_EQ (envelope.prepare (p.rate, p.bands, p.block), envelopeAccepts);

    if (! p.accepted)
    {
        // After a rejected prepare, setBand leaves no band: the count stays 0 and band 0's target
        // gain reads 0.
        bank.setBand (0, 500.0, 1.0, 0);
        EXPECT_EQ (bank.getBandCount(), 0);
        EXPECT_EQ (bank.getTargetGain (0), 0.0f);
    }
}

// Each limit is tried just inside and just outside. Rates 44100 and 192000 pass while 32000 and
// 192001 fail; bands 1 to 32, sections 1 to 4 and blocks 1 to 8192 are checked the same way.
INSTANTIATE_TEST_SUITE_P (Limits, VocoderFilterBankPrepare,
                          ::testing::Values (BankPrepareCase { 44100.0, 32, 3, 8192, true },
                                             BankPrepareCase { 192000.0, 1, 1, 1, true },
                                             BankPrepareCase { 48000.0, 16, 4, 512, true },
                                             BankPrepareCase { 32000.0, 16, 3, 512, false },
                                             BankPrepareCase { 192001.0, 16, 3, 512, false },
                                             BankPrepareCase { 48000.0, 33, 3, 512, false },
                                             BankPrepareCase { 48000.0, 0, 3, 512, false },
                                             BankPrepareCase { 48000.0, 16, 5, 512, false },
                                             BankPrepareCase { 48000.0, 16, 0, 512, false },
                                             BankPrepareCase { 48000.0, 16, 3, 8193, false },
                                             BankPrepareCase { 48000.0, 16, 3, 0, false }));

TEST (VocoderFilterBank, FailedPrepareLeavesAPreparedBankUnprepared)
{
    VocoderFilterBank bank;
    ASSERT_TRUE (bank.prepare (48000.0, 8, 3, 512));
    // A failed prepare does not keep the earlier successful one; the bank ends unprepared.
    EXPECT_FALSE (bank.prepare (32000.0, 8, 3, 512));
    EXPECT_FALSE (bank.isPrepared());
}

TEST (VocoderFilterBank, EveryBandPeaksAtUnityAtItsPrewarpedCentre)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int bands : { 4, 16, 32 })
        {
            VocoderFilterBank bank;
            ASSERT_TRUE (bank.prepare (fs, bands, 3, 8192));
            layOutBands (bank, bands);
            bank.reset();
            // One second of impulse response per band, long enough for the DTFT to resolve the
            // narrow low bands.
            const auto irs = impulseResponses (bank, (int) fs);

            for (int b = 0; b < bands; ++b)
            {
                const double centre = bank.getCentre (b), width = bank.getWidth (b);
                // The analogue peak is the geometric mean of the prewarped edges. unwarp maps it
                // back to the digital frequency where the band must read 0 dB within 0.02 dB.
                const double w0 = std::sqrt (prewarp (centre * std::exp2 (-width / 2.0), fs)
                                             * prewarp (centre * std::exp2 (width / 2.0), fs));
                const double peakHz = unwarp (w0, fs);
                const double atPeak = magnitudeAt (irs[(size_t) b], peakHz, fs);
                EXPECT_NEAR (test::gainToDb (atPeak), 0.0, 0.02) << fs << " Hz, " << bands << " bands, band " << b;
                // Points 0.15 of the band's width either side of the peak, in octaves, must both
                // read lower than the peak.
                for (double offset : { -0.15, 0.15 })
                    EXPECT_LT (magnitudeAt (irs[(size_t) b], peakHz * std::exp2 (offset * width), fs), atPeak)
                        << fs << " Hz, band " << b;
            }
        }
}

// One single-band design to compare with analogueMagnitude.
struct PrototypeCase
{
    double rate, centre, width;
    int sections;
};

void PrintTo (const PrototypeCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, centre " << c.centre << " Hz, " << c.width << " octaves, " << c.sections << " sections";
}

class VocoderFilterBankPrototype : public ::testing::TestWithParam<PrototypeCase>
{
};

// Wide, high bands have prewarped edges more than 5.83 apart: there the real prototype
// pole becomes two real band-pass poles, which must still make a Butterworth band.
TEST_P (VocoderFilterBankPrototype, ResponseMatchesTheAnaloguePrototype)
{
    const auto& p = GetParam();
    VocoderFilterBank bank;
    ASSERT_TRUE (bank.prepare (p.rate, 1, p.sections, 512));
    bank.setBand (0, p.centre, p.width, 0);
    bank.reset();
    const auto ir = impulseResponses (bank, (int) p.rate)[0];

    // Probes in semitone steps from 100 Hz to just under 0.49 fs and skips points where the
    // analogue response is below 1e-3 (−60 dB). Elsewhere the digital response must stay within
    // 0.05 dB.
    for (double f = 100.0; f < 0.49 * p.rate; f *= std::exp2 (1.0 / 12.0))
    {
        const double expected = analogueMagnitude (f, p.centre, p.width, p.sections, p.rate);
        if (expected < 1.0e-3)
            continue;
        EXPECT_NEAR (test::gainToDb (magnitudeAt (ir, f, p.rate)), test::gainToDb (expected), 0.05)
            << "at " << f << " Hz";
    }
}

// In the first case at 48 kHz, the edges 4000 and 16000 Hz prewarp with tan values 0.268 and
// 1.732, which are about 6.46 apart.
INSTANTIATE_TEST_SUITE_P (Bands, VocoderFilterBankPrototype,
                          ::testing::Values (PrototypeCase { 48000.0, 8000.0, 2.0, 3 },   // two real poles
                                             PrototypeCase { 44100.0, 7000.0, 2.0, 1 },   // two real poles
                                             PrototypeCase { 96000.0, 16000.0, 2.0, 3 },  // two real poles
                                             PrototypeCase { 48000.0, 8000.0, 2.0, 4 },
                                             PrototypeCase { 48000.0, 1000.0, 1.0 / 3.0, 3 },
                                             PrototypeCase { 48000.0, 300.0, 0.5, 2 }));

TEST (VocoderFilterBank, NaNDesignFallsBackToTheDefaultBand)
{
    VocoderFilterBank bank;
    ASSERT_TRUE (bank.prepare (48000.0, 2, 3, 512));
    // A NaN centre falls back to 1000 Hz and a NaN width to a third of an octave, and neither band
    // is faded out.
    bank.setBand (0, std::nan (""), 1.0, 0);
    bank.setBand (1, 2000.0, std::nan (""), 0);
    EXPECT_DOUBLE_EQ (bank.getCentre (0), 1000.0);
    EXPECT_DOUBLE_EQ (bank.getWidth (1), 1.0 / 3.0);
    EXPECT_EQ (bank.getTargetGain (0), 1.0f);
    EXPECT_EQ (bank.getTargetGain (1), 1.0f);
}

TEST (VocoderFilterBank, ABandThatDoesNotFitFadesOutAndBackInOverTenMilliseconds)
{
    constexpr double fs = 48000.0;
    // 480 samples is 10 ms at 48 kHz.
    constexpr int rampSamples = 480;
    VocoderFilterBank fading, steady;
    for (auto* bank : { &fading, &steady })
    {
        ASSERT_TRUE (bank->prepare (fs, 1, 3, 512));
        bank->setBand (0, 1000.0, 1.0 / 3.0, 0);
        bank->reset();
    }

    const auto sine = test::makeSine (1000.0, fs, 20000, 0.5f);
    float a[32] {}, b[32] {};
    int n = 0;
    // 10000 samples let the two identical banks settle on the 1 kHz sine before they diverge.
    for (; n < 10000; ++n)
    {
        fading.process (sine[(size_t) n], a);
        steady.process (sine[(size_t) n], b);
    }

    // Centre 21000 Hz with width 1 puts the upper edge at 21000·√2 ≈ 29698 Hz, beyond 0.45·48000 =
    // 21600 Hz, so the target gain drops to 0.
    fading.setBand (0, 21000.0, 1.0, 0); // upper edge above 0.45 fs
    EXPECT_EQ (fading.getTargetGain (0), 0.0f);
    for (int k = 0; k <= rampSamples + 10; ++k, ++n)
    {
        fading.process (sine[(size_t) n], a);
        steady.process (sine[(size_t) n], b);
        const float expectedGain = std::max (0.0f, 1.0f - (float) k / rampSamples);
        // The fading band still equals the steady bank's output scaled by a linear ramp: by 0.5 at
        // k = 240, and by 0 from k = 480 on.
        EXPECT_NEAR (a[0], b[0] * expectedGain, 1.0e-4f) << "sample " << k << " of the fade-out";
    }
    EXPECT_EQ (fading.getCurrentGain (0), 0.0f);

    // Back in: from cleared states, against a bank that starts fresh at the same moment.
    fading.setBand (0, 1000.0, 1.0 / 3.0, 0);
    // The returning band must match a freshly reset bank, so its filter states start cleared while
    // its gain climbs as k/480.
    VocoderFilterBank fresh;
    ASSERT_TRUE (fresh.prepare (fs, 1, 3, 512));
    fresh.setBand (0, 1000.0, 1.0 / 3.0, 0);
    fresh.reset();
    for (int k = 0; k <= rampSamples + 10; ++k, ++n)
    {
        fading.process (sine[(size_t) n], a);
        fresh.process (sine[(size_t) n], b);
        const float expectedGain = std::min (1.0f, (float) k / rampSamples);
        EXPECT_NEAR (a[0], b[0] * expectedGain, 1.0e-4f) << "sample " << k << " of the fade-in";
    }
}

TEST (VocoderFilterBank, ResetClearsStatesAndJumpsGainsToTheirTargets)
{
    VocoderFilterBank bank;
    ASSERT_TRUE (bank.prepare (48000.0, 2, 3, 512));
    bank.setBand (0, 500.0, 0.5, 0);
    // 21000 Hz with width 1 is out of range again, so this band's target is 0.
    bank.setBand (1, 21000.0, 1.0, 0); // fades out
    float out[32] {};
    for (int n = 0; n < 100; ++n)
        bank.process (0.5f, out);

    // Counting starts just before reset, so only reset's allocations are checked.
    test::AllocationCounter allocations;
    bank.reset();
    EXPECT_EQ (allocations.count(), 0);
    EXPECT_EQ (bank.getCurrentGain (1), 0.0f);
    EXPECT_EQ (bank.getCurrentGain (0), 1.0f);
    bank.process (0.0f, out);
    // Zero input straight after reset gives exactly zero output, so the filter states were
    // cleared, not only the gains.
    EXPECT_EQ (out[0], 0.0f);
}

// A plain per-band, per-section loop over the bank's own coefficients.
struct ScalarBank
{
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };
    // One State per band and section, sized by the test before use.
    std::vector<std::vector<State>> states;

    // Runs x through the band's sections in cascade, each section's output feeding the next, then
    // applies gain. In a section, t is the input minus the second state, and bp and lp are
    // computed from it. Each state moves to 2·value minus its old value, and m0, m1 and m2 mix
    // input, bp and lp into the section's output.
    float process (const VocoderFilterBank& bank, int band, float x, float gain)
    {
        for (int s = 0; s < bank.getSections(); ++s)
        {
            const auto c = bank.getSection (band, s);
            auto& st = states[(size_t) band][(size_t) s];
            const float t = x - st.s2;
            const float bp = c.a1 * st.s1 + c.a2 * t;
            const float lp = st.s2 + c.a2 * st.s1 + c.a3 * t;
            st.s1 = 2.0f * bp - st.s1;
            st.s2 = 2.0f * lp - st.s2;
            x = c.m0 * x + c.m1 * bp + c.m2 * lp;
        }
        return x * gain;
    }
};

TEST (VocoderFilterBank, VectorisedBankMatchesAScalarReference)
{
    const auto noise = test::makeNoise (20000, 0.5f, 4242);
    for (double fs : { 44100.0, 96000.0 })
        for (int bands : { 5, 13, 32 })
            for (int sections : { 1, 3, 4 })
            {
                VocoderFilterBank bank;
                ASSERT_TRUE (bank.prepare (fs, bands, sections, 512));
                layOutBands (bank, bands);
                bank.reset();
                ScalarBank reference;
                reference.states.assign ((size_t) bands, std::vector<ScalarBank::State> ((size_t) sections));

                float out[32] {};
                double worst = 0.0;
                for (size_t n = 0; n < noise.size(); ++n)
                {
                    bank.process (noise[n], out);
                    for (int b = 0; b < bands; ++b)
                        worst = std::max (worst, (double) std::abs (out[b] - reference.process (bank, b, noise[n], 1.0f)));
                    // Slots from the band count up to getPaddedCount must be exactly zero on every
                    // sample.
                    for (int b = bands; b < bank.getPaddedCount(); ++b)
                        ASSERT_EQ (out[b], 0.0f) << "padding band " << b;
                }
                // The worst difference over all bands and 20000 noise samples must stay under
                // 1e-5.
                EXPECT_LT (worst, 1.0e-5) << fs << " Hz, " << bands << " bands, " << sections << " sections";
            }
}

// Blocks of uneven lengths against the same signal a sample at a time, through a band that
// fades out and one that fades back in, then the band envelopes on the bank's outputs.
TEST (VocoderFilterBank, BlocksMatchSampleBySampleProcessing)
{
    const auto noise = test::makeNoise (6000, 0.5f, 99);
    for (int sections : { 1, 2, 3, 4 })
        for (int bands : { 4, 19, 32 })
        {
            VocoderFilterBank perSample, blocked;
            VocoderEnvelope perSampleEnvelope, blockedEnvelope;
            for (auto* bank : { &perSample, &blocked })
            {
                ASSERT_TRUE (bank->prepare (48000.0, bands, sections, 512));
                layOutBands (*bank, bands);
                bank->reset();
            }
            for (auto* envelope : { &perSampleEnvelope, &blockedEnvelope })
            {
                ASSERT_TRUE (envelope->prepare (48000.0, bands, 512));
                envelope->setTimes (0.002f, 0.03f);
                for (int b = 0; b < bands; ++b)
                    envelope->setSmoothing (b, b % 3 == 0 ? 0.0f : 40.0f + 10.0f * (float) b);
            }

            const int padded = blocked.getPaddedCount();
            const int lengths[] = { 1, 64, 17, 33, 64, 5 };
            float row[32] {}, rowEnvelope[32] {};
            // Room for 32 bands by 64 samples, the longest block length used.
            alignas (32) float bandsOut[32 * 64] {};
            alignas (32) float envelopesOut[32 * 64] {};
            double worstBand = 0.0, worstEnvelope = 0.0;
            int position = 0;
            // Stops once fewer than 64 samples remain, so even the longest block always fits.
            for (int round = 0; position + 64 <= (int) noise.size(); ++round)
            {
                // Round 20 moves the last band out of range and round 60 brings it back, so both
                // fades run across blocks of different lengths.
                if (round == 20)
                    for (auto* bank : { &perSample, &blocked })
                        bank->setBand (bands - 1, 21000.0, 1.0, 0); // fades out
                if (round == 60)
                    for (auto* bank : { &perSample, &blocked })
                        bank->setBand (bands - 1, 2000.0, 0.5, 0); // and back in
                const int n = lengths[round % 6];
                blocked.processBlock (noise.data() + position, bandsOut, n);
                blockedEnvelope.processBlock (bandsOut, envelopesOut, n);
                for (int j = 0; j < n; ++j)
                {
                    perSample.process (noise[(size_t) (position + j)], row);
                    perSampleEnvelope.process (row, rowEnvelope);
                    for (int b = 0; b < padded; ++b)
                    {
                        // Block output is grouped by eight bands, each group holding n frames of
                        // eight values. Band 11 at sample 2 of a 17-sample block sits at (1·17 +
                        // 2)·8 + 3 = 155.
                        const int index = ((b / 8) * n + j) * 8 + b % 8;
                        worstBand = std::max (worstBand, (double) std::abs (bandsOut[index] - row[b]));
                        worstEnvelope = std::max (worstEnvelope, (double) std::abs (envelopesOut[index] - rowEnvelope[b]));
                    }
                }
                position += n;
            }
            // Both the bank's and the envelope's block outputs must agree with per-sample
            // processing within 1e-6.
            EXPECT_LT (worstBand, 1.0e-6) << bands << " bands, " << sections << " sections";
            EXPECT_LT (worstEnvelope, 1.0e-6) << bands << " bands, " << sections << " sections";
        }
}

TEST (VocoderEnvelope, WithoutSmoothingFollowsScaledMagnitudeWithAttackAndRelease)
{
    constexpr double fs = 48000.0;
    VocoderEnvelope envelope;
    ASSERT_TRUE (envelope.prepare (fs, 3, 512));
    envelope.setTimes (0.001f, 0.05f);
    envelope.setSmoothing (1, 100.0f);
    envelope.setSmoothing (5, 100.0f); // beyond the band count: ignored
    // Band 0 was never set and band 5 was refused, so both read the default of 1.
    EXPECT_EQ (envelope.getSmoothing (0), 1.0f);
    EXPECT_EQ (envelope.getSmoothing (5), 1.0f);

    // One-pole coefficients from the time constants. A 1 ms attack at 48 kHz gives 1 − e^(−1/48) ≈
    // 0.0206, and the 50 ms release gives 1 − e^(−1/2400) ≈ 0.000417.
    const float attack = (float) (1.0 - std::exp (-1.0 / (0.001 * fs)));
    const float release = (float) (1.0 - std::exp (-1.0 / (0.05 * fs)));
    float in[32] {}, out[32] {};
    in[0] = -0.5f;
    envelope.process (in, out);
    // The first step moves band 0 from zero by attack toward the input's magnitude, 0.5, times the
    // fixed scale 1.1107208.
    EXPECT_NEAR (out[0], 0.5f * 1.1107208f * attack, 1.0e-7f);
    EXPECT_LT (out[1], out[0]); // the smoothed band rises more slowly

    for (int n = 0; n < 2000; ++n)
        envelope.process (in, out);
    EXPECT_NEAR (out[0], 0.5f * 1.1107208f, 1.0e-4f);
    const float held = out[0];
    in[0] = 0.0f;
    envelope.process (in, out);
    // With the input at zero the release applies: one step multiplies the held value by 1 −
    // release.
    EXPECT_NEAR (out[0], held * (1.0f - release), 1.0e-6f);
}
} // namespace kestralum
