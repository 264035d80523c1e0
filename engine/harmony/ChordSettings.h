#pragma once

namespace kestralum
{

// The chord and arpeggio parameters, read once per sub-block.
struct ChordSettings
{
    int chordType = 0;    // "chordType": 0 Keys Only, 1..8 chord types
    int rootNote = 0;     // "rootNote": 0 = C
    int scale = 1;        // "scale": index into the scale masks
    int arpMode = 0;      // "arpMode": 0 Off, 1 Up, 2 Down, 3 Up-Down, 4 Random
    int arpRate = 2;      // "arpRate": tempo division index
    int arpOctaves = 1;   // "arpOctaves": 1..3
    float arpGate = 0.8f; // "arpGate": open fraction of each step, 0..1
};

// What the chord step knows about the singer and the keys in one sub-block.
struct ChordInput
{
    int targetNote = -1;          // target of the note targeter, -1 for none
    float outputNote = -1.0f;     // corrected pitch in MIDI note units, -1 before the first pitch
    bool keysSetNote = false;     // held keys set the target
    const int* heldNotes = nullptr; // held-key notes, most recent first
    int numHeld = 0;              // 0..3
    bool hadPitch = false;        // this sub-block has a pitch
    double bpm = 120.0;           // tempo; 0 freezes the arpeggio
};

// Notes of one sub-block, -1 for none.
struct ChordNotes
{
    int lead = -1;
    int chord2 = -1;
    int chord3 = -1;
    int bass = -1;
    int arpNote = -1;
};

// One layer's note parameters ("laOn", "laNote", "laTune", "laFine" or the "lb" ones).
struct LayerNoteSettings
{
    bool on = true;
    int noteChoice = 1; // 0 Lead, 1 Chord 2, 2 Chord 3, 3 Bass, 4 Arp
    float tune = 0.0f;  // semitones
    float fine = 0.0f;  // cents
};

// Where a layer goes in one sub-block.
struct LayerNote
{
    bool active = false;
    float targetPitch = 0.0f; // fractional MIDI note; only meaningful when active
    bool useArpGate = false;  // the layer is gated by the arpeggio envelope
    int displayNote = -1;     // chosen note plus tune, -1 when inactive
};

} // namespace kestralum
