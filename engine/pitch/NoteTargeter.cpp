/*
 * Picks the note a sung pitch is pulled toward and turns the distance to it into a smoothed
 * correction in semitones, one process call per sub-block. With keys held in auto or MIDI mode,
 * the most recently pressed key sets the target. Otherwise the nearest allowed scale note does,
 * with hysteresis: a held scale note gives way only after a closer note has stayed closer by
 * tolCents for tolTimeMs. heldTarget, holdSamples, hadPitch, scalePathUsed, smoothedPitch and
 * correctionOffset carry over between calls, and reset clears most of them.
 */
#include "engine/pitch/NoteTargeter.h"

#include "engine/pitch/ScaleTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestralum
{
namespace
{
// Up to three held keys, most recently pressed first; returns how many.
int collectHeldKeys (const NoteTargeter::HeldKeys& keys, int (&notes)[3]) noexcept
{
    // Any missing array means no held keys rather than an error.
    if (keys.noteHeld == nullptr || keys.noteStamp == nullptr || keys.noteMap == nullptr)
        return 0;

    int chosen[3] = { -1, -1, -1 };
    int count = 0;
    for (int group = 0; group < 128; group += 16)
    {
        // Most of the time no key is held: sixteen flags are checked at once.
        static_assert (sizeof (bool) == 1);
        std::uint64_t flags[2];
        std::memcpy (flags, keys.noteHeld + group, sizeof (flags));
        if ((flags[0] | flags[1]) == 0)
            continue;

        for (int key = group; key < group + 16; ++key)
        {
            if (! keys.noteHeld[key])
                continue;

            // Insertion into a list of three ordered by decreasing stamp.
            int slot = count;
            // The strict > keeps a key with an equal stamp after the one found earlier, so ties
            // favour the lower key number; slot 3 means older than all three kept.
            while (slot > 0 && keys.noteStamp[key] > keys.noteStamp[chosen[slot - 1]])
                --slot;
            if (slot >= 3)
                continue;
            // When three keys are already kept, the shift starts at index 2, so the oldest drops
            // off the end.
            for (int i = std::min (count, 2); i > slot; --i)
                chosen[i] = chosen[i - 1];
            chosen[slot] = key;
            count = std::min (count + 1, 3);
        }
    }

    for (int i = 0; i < count; ++i)
        notes[i] = keys.noteMap[chosen[i]];
    return count;
}
} // namespace

void NoteTargeter::reset() noexcept
{
    heldTarget = -1;
    holdSamples = 0;
    hadPitch = false;
    correctionOffset = 0.0f;
    scalePathUsed = false;
}

void NoteTargeter::updateFactors (int n, double fs, float retuneMs) noexcept
{
    // Sub-blocks mostly have the same length, so the exponentials are only
    // worked out again when it, the rate or the retune time changes.
    if (n != factors.n || fs != factors.sampleRate)
    {
        factors.n = n;
        factors.sampleRate = fs;
        // For example, n = 32 at 48 kHz gives exp(-32/8640), about 0.9963 per sub-block.
        factors.smoothing = (float) std::exp (-n / (0.18 * fs));
        factors.decay = (float) std::exp (-n / (0.25 * fs));
        // glide also depends on n and the rate, so this impossible retune time forces it to be
        // worked out again below.
        factors.retuneMs = -1.0f;
    }
    if (retuneMs != factors.retuneMs)
    {
        factors.retuneMs = retuneMs;
        factors.glide = retuneMs < 0.5f ? 0.0f : (float) std::exp (-n / (retuneMs * 0.001 * fs));
    }
}

NoteTargeter::Result NoteTargeter::process (const Settings& settings, const HeldKeys& keys, bool voiced,
                                            float pitchHz, int n, std::int64_t sampleClock,
                                            double sampleRate) noexcept
{
    Result result;
    // A non-positive rate falls back to 44.1 kHz, so the exponentials and the tolerance time stay
    // finite.
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;

    result.numHeldKeys = collectHeldKeys (keys, result.heldKeyNotes);
    const int mode = settings.correctMode;
    result.keysSetNote = result.numHeldKeys > 0 && (mode == modeAuto || mode == modeMidi);

    const bool pitched = voiced && pitchHz > 0.0f && std::isfinite (pitchHz);
    bool usedScale = false;

    if (pitched)
    {
        // This is the fractional MIDI note of the sung pitch: 440 Hz gives 69 and 220 Hz gives 57.
        const float sung = 12.0f * std::log2 (std::max (pitchHz, 1.0f) / 440.0f) + 69.0f;
        float strength = settings.correction;
        int target = -1;

        if (result.keysSetNote)
        {
            target = result.heldKeyNotes[0];
            // In auto mode, held keys correct fully whatever the correction setting.
            if (mode == modeAuto)
                strength = 1.0f;
        }
        else if (mode == modeMidi)
        {
            // In MIDI mode with no keys held, target stays -1, so wanted is 0.
            strength = 0.0f;
        }
        else
        {
            usedScale = true;
            // The note switches are the low 12 bits; all of them off is treated as all on.
            const int allowed = (settings.noteSwitches & 4095) != 0 ? (settings.noteSwitches & 4095) : 4095;
            const int candidate = nearestScaleNote (sung, settings.rootNote, settings.scale, allowed);

            // A held note that the scale, root or note switches no longer allow is dropped at once
            // (when none is allowed at all, the targets are the sung notes themselves).
            const int classes = scalePitchClasses (settings.rootNote, settings.scale, allowed);
            const bool heldAllowed = heldTarget >= 0 && (classes == 0 || ((classes >> (heldTarget % 12)) & 1) != 0);
            if (! hadPitch || ! heldAllowed || ! scalePathUsed)
            {
                heldTarget = candidate;
                holdSamples = 0;
            }
            else if (candidate == heldTarget)
            {
                holdSamples = 0;
            }
            else if ((std::abs (sung - (float) heldTarget) - std::abs (sung - (float) candidate)) * 100.0f
                     > settings.tolCents)
            {
                // For example, with held note 60, candidate 61 and sung 60.7, the gain is (0.7 -
                // 0.3) * 100 = 40 cents, over the default 30. At 48 kHz, a 20 ms tolerance then
                // needs 960 samples.
                holdSamples += n;
                // The switch can happen only when the sub-block ends on a multiple of 32 samples
                // of the clock.
                const bool endsOnGrid = ((sampleClock + n) & 31) == 0;
                if (endsOnGrid && holdSamples >= (int) (settings.tolTimeMs * 0.001 * fs))
                {
                    heldTarget = candidate;
                    holdSamples = 0;
                }
            }
            else
            {
                holdSamples = 0;
            }
            target = heldTarget;
        }

        updateFactors (n, fs, settings.retuneMs);
        // The first pitched sub-block seeds the smoothed pitch with the sung note.
        smoothedPitch = hadPitch ? sung + (smoothedPitch - sung) * factors.smoothing : sung;

        // With keepVibrato 0, the target is measured from the sung note itself. With 1, it is
        // measured from the smoothed note, so the deviation around it passes through uncorrected.
        const float wanted = target < 0 ? 0.0f
                                        : ((float) target - (sung - (sung - smoothedPitch) * settings.keepVibrato))
                                              * strength;
        const float glide = settings.retuneMs < 0.5f ? 0.0f : factors.glide;
        correctionOffset = wanted + (correctionOffset - wanted) * glide;

        result.targetNote = target;
        result.displayTargetNote = strength > 0.0f ? target : -1;
        result.outputNote = sung + correctionOffset;
    }
    else
    {
        updateFactors (n, fs, settings.retuneMs);
        // Without a pitch, the offset fades toward 0 with a 0.25 s time constant.
        correctionOffset *= factors.decay;
    }

    // These are stored only after the target choice, which reads the previous sub-block's values.
    hadPitch = pitched;
    scalePathUsed = usedScale;
    result.hasPitch = pitched;
    result.correction = correctionOffset;
    return result;
}

} // namespace kestralum
