/*
 * Shifts pitch by re-spacing pitch-synchronous grains. write feeds a power-of-two ring of input
 * history, and render reads it latency samples behind the newest sample. Once a pitch is known,
 * start places the first pulse on the strongest sample of one period. From then on, extendMarks
 * measures each next pulse by normalised cross-correlation around the previous one. createGrain
 * takes the pulse nearest the next grain's centre, copies a windowed, level-matched grain into a
 * free fixed slot, and schedules the following grain one output period later. render sums the live
 * slots sample by sample. prepare must run before write and render.
 */
#include "engine/pitch/GrainShifter.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
constexpr double pi = 3.141592653589793238462643;

// How far either side of the expected period a new pulse is looked for, as a fraction of it.
constexpr double searchReach = 0.08;
}

void GrainShifter::prepare (double newSampleRate, int latencySamples)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // The latency is kept to at least 64 samples.
    latency = std::max (64, latencySamples);
    // The longest period handled, at 50 Hz; at 44100 Hz that is 882 samples.
    const auto longestPeriod = (int) std::ceil (sampleRate / (double) minimumHz);
    size_t size = 1;
    // The history must reach back past the latency and several periods, and its size is a power of
    // two so a mask can wrap indices. With latency 1024 at 44100 Hz, the minimum is 1024 + 3528 +
    // 16 = 4568, so the size is 8192.
    while (size < (size_t) (latency + 4 * longestPeriod + 16))
        size <<= 1;
    history.assign (size, 0.0f);
    historyMask = (std::int64_t) size - 1;
    // Each grain slot holds up to 2 × latency + 8 samples, the longest grain halfLengths allows.
    grainCapacity = 2 * latency + 8;
    grainSamples.assign ((size_t) (maxGrains * grainCapacity), 0.0f);
    for (int i = 0; i < maxGrains; ++i)
        grains[i].slot = i;
    reset();
}

void GrainShifter::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    written = 0;
    stop();
}

void GrainShifter::stop() noexcept
{
    running = false;
    sounding = false;
    markCount = 0;
    for (auto& g : grains)
        g.length = 0;
}

void GrainShifter::write (const float* input, int numSamples) noexcept
{
    if (history.empty())
        return;
    for (int i = 0; i < numSamples; ++i)
        history[(size_t) ((written + i) & historyMask)] = input[i];
    written += std::max (0, numSamples);
}

float GrainShifter::interpolated (double position) const noexcept
{
    // Catmull-Rom between the four nearest samples.
    const double whole = std::floor (position);
    const auto i = (std::int64_t) whole;
    const auto f = (float) (position - whole);
    const float y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * f + c2) * f + c1) * f + y1;
}

void GrainShifter::halfLengths (double inputPeriod, double outputPeriod, float formantRatio, double& in,
                                double& out) const noexcept
{
    // A grain spans up to two periods. Its last input sample, and the look-ahead that finds the
    // pulse it is centred on, must have arrived by the time its first sample is due: within the
    // latency, less half a period (the nearest pulse may lie that far ahead of the grain's place).
    const double budget = (double) latency - (0.5 + searchReach) * inputPeriod - 6.0;
    in = std::min (inputPeriod, budget / (1.0 + 1.0 / (double) formantRatio));
    // The output half-length is the input half-length divided by the formant ratio.
    out = in / (double) formantRatio;
    // Few enough grains overlap for the slots there are.
    out = std::min (out, 0.5 * (double) (maxGrains - 2) * outputPeriod);
    // The lower bound is 8 samples. The upper bound makes 2 × out + 1 samples fit in one slot.
    out = std::clamp (out, 8.0, 0.5 * (double) (grainCapacity - 4));
    in = out * (double) formantRatio;
}

void GrainShifter::render (float* output, int numSamples, float pitchHz, float pitchRatio, float formantRatio) noexcept
{
    if (history.empty())
    {
        std::fill (output, output + std::max (0, numSamples), 0.0f);
        return;
    }
    pitchRatio = std::clamp (pitchRatio, 0.25f, 4.0f);
    formantRatio = std::clamp (formantRatio, 0.5f, 2.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        // The history position output sample i plays: latency samples behind the input written at
        // the same place in this block.
        const std::int64_t now = written - numSamples + i - latency;
        // A run needs a pitch of at least 50 Hz and enough history to reach now.
        if (! running && pitchHz >= minimumHz && now >= 0)
            start (now, pitchHz, formantRatio);
        // A grain is created once its first output sample is due. Each call moves nextPlace on by
        // an output period, so the loop ends.
        while (running && (double) now >= nextPlace - nextOutHalf)
            createGrain (now, pitchHz, pitchRatio, formantRatio);

        float sum = 0.0f;
        for (auto& g : grains)
        {
            if (g.length == 0)
                continue;
            const auto k = now - g.first;
            // A grain whose first sample lies ahead is skipped until then.
            if (k < 0)
                continue;
            sum += grainSamples[(size_t) (g.slot * grainCapacity) + (size_t) k];
            sounding = true;
            // After the grain's last sample, the slot is marked free.
            if (k >= g.length - 1)
                g.length = 0;
        }
        output[i] = sum;
    }
}

void GrainShifter::start (std::int64_t now, float pitchHz, float formantRatio) noexcept
{
    // Example: 100 Hz at 44100 Hz gives a 441-sample period.
    const double p = std::clamp (sampleRate / (double) pitchHz, 8.0, sampleRate / (double) minimumHz);
    double in = 0.0, out = 0.0;
    halfLengths (p, p, formantRatio, in, out);
    // The run starts on the strongest pulse of the first period whose grain is due no earlier than now.
    const auto from = now + (std::int64_t) std::ceil (out);
    // The search stops where the grain's input span, plus the interpolation margin, has not
    // arrived yet.
    const auto to = std::min (from + (std::int64_t) p, written - 1 - (std::int64_t) std::ceil (in) - 3);
    // Not enough input yet; render calls start again on the next sample.
    if (to < from)
        return;
    auto best = from;
    for (auto i = from; i <= to; ++i)
        if (std::abs (at (i)) > std::abs (at (best)))
            best = i;
    marks[0] = (double) best;
    markPeriods[0] = p;
    markCount = 1;
    period = p;
    nextPlace = (double) best;
    nextOutHalf = out;
    running = true;
}

double GrainShifter::measurePeriod (double mark, double guess) const noexcept
{
    // The lag near the guess at which the input best matches itself around the pulse (normalised
    // cross-correlation), refined between lags by a parabola.
    const auto centre = (std::int64_t) std::llround (mark);
    const auto reach = (std::int64_t) std::max (2.0, std::ceil (searchReach * guess));
    // Example: a guess of 441 gives reach 36, a half-window of 154 and lags 405..478.
    const auto half = (std::int64_t) std::max (8.0, 0.35 * guess);
    const auto lo = std::max ((std::int64_t) 2, (std::int64_t) guess - reach);
    const auto hi = (std::int64_t) guess + reach + 1;

    double reference = 0.0;
    for (auto j = -half; j <= half; ++j)
        reference += (double) at (centre + j) * (double) at (centre + j);
    double energy = 0.0;
    for (auto j = -half; j <= half; ++j)
        energy += (double) at (centre + lo + j) * (double) at (centre + lo + j);

    double bestScore = -2.0, before = 0.0, after = 0.0, previous = 0.0;
    std::int64_t bestLag = lo;
    bool takeNext = false;
    for (auto lag = lo; lag <= hi; ++lag)
    {
        double product = 0.0;
        for (auto j = -half; j <= half; ++j)
            product += (double) at (centre + j) * (double) at (centre + lag + j);
        // The score is the correlation normalised to -1..1; the tiny constant keeps silence from
        // dividing by zero.
        const double score = product / std::sqrt (reference * energy + 1.0e-30);
        // Takes the score of the lag right after the current best, for the parabola.
        if (takeNext)
        {
            after = score;
            takeNext = false;
        }
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
            before = previous;
            takeNext = true;
        }
        previous = score;
        const double leaving = (double) at (centre + lag - half);
        const double entering = (double) at (centre + lag + half + 1);
        // Clamped at zero so rounding drift in the sliding sum cannot make the energy negative.
        energy = std::max (0.0, energy - leaving * leaving + entering * entering);
    }
    // A best lag on the edge of the range, or a correlation under 0.5, is not trusted, and the
    // guess is kept.
    if (bestLag == lo || bestLag == hi || bestScore < 0.5)
        return guess;
    const double curvature = before - 2.0 * bestScore + after;
    // A true peak has negative curvature. Example: scores 0.8, 0.9, 0.86 give curvature -0.14 and
    // an offset of 0.5 × (-0.06) / (-0.14) ≈ 0.21.
    const double offset = curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return (double) bestLag + offset;
}

void GrainShifter::extendMarks (double upTo, float pitchHz) noexcept
{
    // The newest input sample in the history.
    const auto newest = written - 1;
    while (markCount > 0)
    {
        const double last = marks[markCount - 1];
        if (last >= upTo)
            break;
        // Follow the measured period while the pitch guide agrees with it; a new note starts from the guide.
        const double guide = pitchHz >= minimumHz ? sampleRate / (double) pitchHz : period;
        // A guide within 8% keeps the measured period (441 against 450 keeps 441). A farther guide
        // replaces it (300 restarts from 300).
        const double guess = std::abs (period - guide) < searchReach * guide ? period : guide;
        // How far past the next pulse measurePeriod reads: the lag reach, the half-window and a
        // margin. Marks stop where that input has not arrived.
        const double reach = std::ceil (searchReach * guess) + std::max (8.0, 0.35 * guess) + 3.0;
        if (last + guess + reach > (double) newest)
            break;
        const double measured = measurePeriod (last, guess);
        // When all 32 slots are full, the oldest pulse is dropped to make room.
        if (markCount == markSlots)
        {
            std::copy (marks + 1, marks + markSlots, marks);
            std::copy (markPeriods + 1, markPeriods + markSlots, markPeriods);
            --markCount;
        }
        marks[markCount] = last + measured;
        markPeriods[markCount] = measured;
        ++markCount;
        period = measured;
    }
}

void GrainShifter::createGrain (std::int64_t now, float pitchHz, float pitchRatio, float formantRatio) noexcept
{
    const double place = nextPlace;
    // Pulses are found up to at least one period past the grain's centre, so the nearest one on
    // either side is known.
    extendMarks (place + period, pitchHz);

    // The pulse nearest the grain's place whose grain has fully arrived.
    const auto newest = (double) (written - 1);
    int chosen = 0;
    double chosenDistance = 1.0e300;
    for (int j = 0; j < markCount; ++j)
    {
        double in = 0.0, out = 0.0;
        halfLengths (markPeriods[j], markPeriods[j] / (double) pitchRatio, formantRatio, in, out);
        const double distance = std::abs (marks[j] - place);
        // Only pulses whose whole input span has arrived qualify; if none does, the oldest pulse
        // is used.
        if (marks[j] + in + 3.0 <= newest && distance < chosenDistance)
        {
            chosen = j;
            chosenDistance = distance;
        }
    }
    const double source = marks[chosen];
    const double inPeriod = markPeriods[chosen];
    const double outPeriod = std::max (2.0, inPeriod / (double) pitchRatio);
    double in = 0.0, out = 0.0;
    halfLengths (inPeriod, outPeriod, formantRatio, in, out);

    Grain* grain = &grains[0];
    // Takes a free slot if there is one, otherwise the grain that ends earliest, which is cut
    // short.
    for (auto& g : grains)
        if (g.length == 0 || g.first + g.length < grain->first + grain->length)
        {
            grain = &g;
            if (g.length == 0)
                break;
        }

    // Samples before now are already played, so the grain starts no earlier than now.
    const auto first = std::max (now, (std::int64_t) std::ceil (place - out));
    const auto last = (std::int64_t) std::floor (place + out);
    const int length = (int) std::clamp (last - first + 1, (std::int64_t) 0, (std::int64_t) grainCapacity);
    float* samples = grainSamples.data() + (size_t) (grain->slot * grainCapacity);
    for (int k = 0; k < length; ++k)
    {
        const double d = (double) (first + k) - place;
        // Hann window: 1 at the centre, 0 at ±out.
        const auto w = (float) (0.5 + 0.5 * std::cos (pi * d / out));
        // The input is read formantRatio times faster than the grain plays. A ratio of 2 squeezes
        // the grain's shape into half the time.
        samples[k] = w * interpolated (source + d * (double) formantRatio);
    }

    // Level: the input's power over the period around the pulse against the power of this grain
    // repeated every output period (its energy plus its overlaps with its neighbours).
    double energy = 0.0;
    for (int k = 0; k < length; ++k)
        energy += (double) samples[k] * (double) samples[k];
    double repeated = energy;
    // Adds the grain's overlap with copies of itself every output period, until the lag passes the
    // grain's length.
    for (int m = 1;; ++m)
    {
        const auto lag = (int) std::lround ((double) m * outPeriod);
        if (lag >= length)
            break;
        double overlap = 0.0;
        for (int k = 0; k + lag < length; ++k)
            overlap += (double) samples[k] * (double) samples[k + lag];
        repeated += 2.0 * overlap;
    }
    const auto span = (std::int64_t) std::max (1.0, std::round (inPeriod));
    // Input power is measured over one input period centred on the pulse.
    const auto from = (std::int64_t) std::llround (source - 0.5 * inPeriod);
    double inPower = 0.0;
    for (std::int64_t i = 0; i < span; ++i)
        inPower += (double) at (from + i) * (double) at (from + i);
    inPower /= (double) span;
    const double outPower = repeated / outPeriod;
    // The gain makes the output match the input's power, capped at 4; a silent grain gets 0.
    const auto gain = outPower > 1.0e-20 ? (float) std::min (4.0, std::sqrt (inPower / outPower)) : 0.0f;
    for (int k = 0; k < length; ++k)
        samples[k] *= gain;

    grain->first = first;
    grain->length = length;

    // Example: a 441-sample input period at pitch ratio 2 puts the next grain 220.5 samples later.
    nextPlace = place + outPeriod;
    double nextIn = 0.0;
    // render compares now with nextPlace - nextOutHalf to decide when the next grain is due.
    halfLengths (inPeriod, outPeriod, formantRatio, nextIn, nextOutHalf);

    // Pulses more than two periods behind the next place are no longer needed.
    int drop = 0;
    // Keeps at least one pulse, so createGrain always has a mark to choose.
    while (drop < markCount - 1 && marks[drop + 1] < nextPlace - 2.0 * inPeriod)
        ++drop;
    if (drop > 0)
    {
        std::copy (marks + drop, marks + markCount, marks);
        std::copy (markPeriods + drop, markPeriods + markCount, markPeriods);
        markCount -= drop;
    }
}

} // namespace kestralum
