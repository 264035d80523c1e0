#pragma once

#include "engine/harmony/ArpState.h"
#include "engine/harmony/ChordSettings.h"
#include "engine/pitch/ScaleTables.h"

#include <cstdint>

namespace kestralum
{

// The chord tone for one interval record: chromatic records add their semitones;
// the others snap note into the scale (ties to the lower note) and walk that many
// scale notes up or down (the semitones column in the Chromatic scale).
int noteForChordInterval (int note, int root, int scale, const ChordInterval& interval) noexcept;

// Once per sub-block: the lead, chord and bass notes the harmony layers choose
// from, and the arpeggiator that steps through them on the host's tempo with
// its gate envelope. Audio thread only; allocates nothing.
class ChordArpeggiator
{
public:
    void prepare (double newSampleRate) noexcept;
    // Stops the arpeggio at step 0; the sequence and the random state persist.
    void reset() noexcept;

    void setSettings (const ChordSettings& newSettings) noexcept { settings = newSettings; }

    // Computes this sub-block's notes and writes n gate values (0..1) into arpEnv
    // (zeros while the arpeggiator is stopped).
    ChordNotes process (const ChordInput& input, float* arpEnv, int n) noexcept;

    // A layer's note choice applied to the corrected pitch, so that the layer
    // follows the singer's intonation and vibrato.
    static LayerNote chooseLayerNote (const ChordNotes& notes, const LayerNoteSettings& layer,
                                      float outputNote) noexcept;

    const ArpState& getArpState() const noexcept { return arp; }
    double getArpPhase() const noexcept { return arpPhase; }
    float getArpLevel() const noexcept { return arpLevel; }

private:
    void runArpeggio (ChordNotes& notes, double bpm, float* arpEnv, int n) noexcept;

    double sampleRate = 44100.0;
    ChordSettings settings;
    ArpState arp;
    double arpPhase = 0.0;          // position within the current step, 0..1
    float arpLevel = 0.0f;          // gate level, 0..1
    float arpLevelStep = 0.01f;     // the gate ramps fully in 5 ms
    std::uint32_t arpSeed = 12345u; // Random mode's generator; never reset

    // The chord tones of the last lead, root, scale and chord type: they repeat from one sub-block to the next.
    struct ChordTones
    {
        int lead = -1, root = -1, scale = -1, chordType = -1;
        int chord2 = -1, chord3 = -1;
    } lastChordTones;
};

} // namespace kestralum
