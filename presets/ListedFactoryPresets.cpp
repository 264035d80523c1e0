#include "presets/ListedFactoryPresets.h"

namespace kestralum
{

// Each list starts with the output level and then names every parameter at most
// once; whatever a list leaves out returns to its default when it is loaded.
std::vector<ListedFactoryPreset> listedFactoryPresets()
{
    using namespace factory;

    return {
        { "Init", { { "outGain", 3 } } },

        // A saw synth shadowing the hard-tuned voice, in A minor.
        { "Neon Lead",
          { { "outGain", -0.5 }, { "rootNote", root::A }, { "scale", scale::NaturalMinor },
            { "correction", 1 }, { "retune", 15 }, { "voiceBlend", 0.7 }, { "synthBlend", 0.35 },
            { "voiceTrack", 1 }, { "waveA", wave::Saw }, { "waveB", wave::Square }, { "oscMix", 0.4 },
            { "unison", 3 }, { "detune", 18 }, { "subLevel", 0.3 }, { "attack", 8 }, { "decay", 400 },
            { "sustain", 0.85 }, { "release", 220 }, { "excite", 0.9 },
            { "driveOn", 1 }, { "drive", 8 }, { "warmth", 0.35 },
            { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::EighthDotted },
            { "feedback", 0.38 }, { "delayMix", 0.22 },
            { "reverbOn", 1 }, { "reverbSize", 0.5 }, { "reverbMix", 0.2 }, { "width", 0.5 } } },

        // Modern R&B tuning: firm but with some vibrato left, a slightly darker,
        // richer formant and a quiet sine/triangle synth that follows the voice.
        { "Synthetic Soul",
          { { "outGain", 3.4 }, { "rootNote", root::Ds }, { "scale", scale::NaturalMinor },
            { "correction", 0.9 }, { "retune", 20 }, { "keepVibrato", 0.2 }, { "tolCents", 35 },
            { "formant", -0.4 }, { "character", 0.2 }, { "brightness", 2 }, { "presence", 1.5 },
            { "voiceBlend", 0.9 }, { "synthBlend", 0.18 }, { "voiceTrack", 1 },
            { "waveA", wave::Sine }, { "waveB", wave::Triangle }, { "oscMix", 0.35 }, { "unison", 1 },
            { "subLevel", 0 }, { "laOn", 0 }, { "lbOn", 0 },
            { "chorusOn", 1 }, { "chorusRate", 0.4 }, { "chorusDepth", 0.3 }, { "chorusMix", 0.25 },
            { "reverbOn", 1 }, { "reverbSize", 0.55 }, { "damping", 0.4 }, { "reverbMix", 0.2 } } },

        // Clean, transparent correction with an open top: formant lifted a little,
        // boxy mids scooped, air and sibilance kept, a bright low-damped room.
        { "Crystal Voice",
          { { "outGain", -2 }, { "rootNote", root::C }, { "scale", scale::Major }, { "correction", 0.85 },
            { "retune", 35 }, { "keepVibrato", 0.35 }, { "formant", 0.5 }, { "character", 0.3 },
            { "brightness", 4 }, { "presence", 2.5 }, { "unvoiced", 0.7 }, { "width", 0.45 },
            { "eqOn", 1 }, { "eqLow", -3 }, { "eqMid", -1.5 }, { "eqHigh", 3.5 },
            { "laOn", 0 }, { "lbOn", 0 },
            { "reverbOn", 1 }, { "reverbSize", 0.7 }, { "damping", 0.15 }, { "reverbMix", 0.24 } } },

        // Dark robot: the voice speaks only through a buzz-carried vocoder whose
        // bands sit three semitones low, behind a low-pass and slow quarter echoes.
        { "Midnight Robot",
          { { "outGain", 1.5 }, { "rootNote", root::A }, { "scale", scale::NaturalMinor },
            { "correction", 1 }, { "retune", 0 }, { "voiceBlend", 0.05 },
            { "vocMix", 1 }, { "vocSource", carrier::Buzz }, { "vocBands", 20 }, { "vocEmphasis", -2 },
            { "vocRelease", 90 }, { "vocShift", -3 }, { "unvoiced", 0.4 }, { "width", 0.6 },
            { "laOn", 0 }, { "lbOn", 0 },
            { "filterOn", 1 }, { "cutoff", 2600 }, { "resonance", 0.3 },
            { "delayOn", 1 }, { "delayDiv", division::Quarter }, { "feedback", 0.4 }, { "delayMix", 0.18 },
            { "reverbOn", 1 }, { "reverbMix", 0.22 } } },

        // Soft, deep and smooth: gentle slow correction that keeps the vibrato,
        // a lowered formant, rounded top and a touch of warm saturation.
        { "Velvet Formant",
          { { "outGain", 4.5 }, { "rootNote", root::F }, { "scale", scale::Major }, { "correction", 0.55 },
            { "retune", 110 }, { "keepVibrato", 0.6 }, { "formant", -1.8 }, { "character", -0.3 },
            { "brightness", -2 }, { "presence", 1 }, { "width", 0.4 }, { "laOn", 0 }, { "lbOn", 0 },
            { "driveOn", 1 }, { "drive", 4 }, { "warmth", 0.75 }, { "driveMix", 0.35 },
            { "chorusOn", 1 }, { "chorusRate", 0.25 }, { "chorusDepth", 0.25 }, { "chorusMix", 0.2 },
            { "reverbOn", 1 }, { "reverbMix", 0.18 } } },

        // The third and fifth of the scale sung by two detuned vocoder layers,
        // spread wide around a hard-tuned, slightly lifted lead.
        { "Cyber Choir",
          { { "outGain", -3 }, { "rootNote", root::E }, { "scale", scale::NaturalMinor },
            { "correction", 1 }, { "retune", 10 }, { "chordType", chord::Triad },
            { "laOn", 1 }, { "laEngine", engine::Vocoder }, { "laNote", note::Chord2 }, { "laHarmonics", 0.75 },
            { "laUnison", 3 }, { "laDetune", 14 }, { "laGain", -4 }, { "laPan", -0.6 },
            { "lbOn", 1 }, { "lbEngine", engine::Vocoder }, { "lbNote", note::Chord3 }, { "lbHarmonics", 0.75 },
            { "lbUnison", 3 }, { "lbDetune", 14 }, { "lbGain", -5 }, { "lbPan", 0.6 },
            { "voiceBlend", 0.75 }, { "formant", 0.5 }, { "width", 0.8 },
            { "chorusOn", 1 }, { "chorusMix", 0.3 }, { "reverbOn", 1 }, { "reverbSize", 0.8 } } },

        // Ethereal, high and glossy: hard Lydian tuning, lifted formant, a faint
        // octave-up halo, dotted echoes into a large bright hall.
        { "Digital Angel",
          { { "outGain", -2.5 }, { "rootNote", root::G }, { "scale", scale::Lydian }, { "correction", 1 },
            { "retune", 8 }, { "tolCents", 40 }, { "formant", 2 }, { "character", 0.4 },
            { "brightness", 4 }, { "presence", 2 }, { "unvoiced", 0.7 }, { "width", 0.7 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laTune", 12 }, { "laFormant", 1.5 },
            { "laGain", -14 }, { "laPan", 0 }, { "lbOn", 0 },
            { "delayOn", 1 }, { "delayDiv", division::EighthDotted }, { "feedback", 0.4 }, { "delayMix", 0.18 },
            { "reverbOn", 1 }, { "reverbSize", 0.9 }, { "damping", 0.2 }, { "reverbMix", 0.32 } } },

        // An octave-down square/saw machine under a darkened voice, driven and
        // low-passed, in C# Phrygian.
        { "Dark Machine",
          { { "outGain", 2.7 }, { "rootNote", root::Cs }, { "scale", scale::Phrygian }, { "correction", 1 },
            { "retune", 5 }, { "voiceBlend", 0.35 }, { "synthBlend", 0.75 }, { "voiceTrack", 1 },
            { "waveA", wave::Square }, { "waveB", wave::Saw }, { "oscMix", 0.5 }, { "octave", -1 },
            { "unison", 2 }, { "detune", 10 }, { "subLevel", 0.5 }, { "excite", 0.8 }, { "formant", -2.5 },
            { "laOn", 0 }, { "lbOn", 0 },
            { "driveOn", 1 }, { "drive", 12 }, { "warmth", 0.6 },
            { "filterOn", 1 }, { "cutoff", 1800 }, { "resonance", 0.35 }, { "reverbOn", 1 } } },

        // Hyperpop: the voice a fifth up with a lifted formant, doubled by a wide
        // four-voice saw/pulse synth and bounced by a sixteenth echo.
        { "Hyper Vocal",
          { { "outGain", 5.8 }, { "rootNote", root::E }, { "scale", scale::Major }, { "correction", 1 },
            { "retune", 0 }, { "pitchShift", 7 }, { "formant", 3 }, { "brightness", 5 },
            { "voiceBlend", 0.8 }, { "synthBlend", 0.45 }, { "voiceTrack", 1 },
            { "waveA", wave::Saw }, { "waveB", wave::Pulse }, { "unison", 4 }, { "detune", 25 },
            { "excite", 1 }, { "attack", 3 }, { "release", 120 }, { "laOn", 0 }, { "lbOn", 0 },
            { "delayOn", 1 }, { "delayDiv", division::Sixteenth } } },

        // Future funk: a talkbox sings the lead while a second talkbox doubles it
        // an octave down; the dry voice is almost gone.
        { "Future Talk",
          { { "outGain", -4.4 }, { "rootNote", root::D }, { "scale", scale::Dorian }, { "correction", 1 },
            { "retune", 5 }, { "voiceBlend", 0.1 },
            { "laOn", 1 }, { "laEngine", engine::Talkbox }, { "laNote", note::Lead }, { "laHarmonics", 0.9 },
            { "laUnison", 2 }, { "laDetune", 8 }, { "laGain", 0 }, { "laPan", -0.15 },
            { "lbOn", 1 }, { "lbEngine", engine::Talkbox }, { "lbNote", note::Bass }, { "lbHarmonics", 0.7 },
            { "lbGain", -8 }, { "lbPan", 0.15 },
            { "chorusOn", 1 }, { "chorusMix", 0.3 },
            { "delayOn", 1 }, { "delayDiv", division::Eighth }, { "delayMix", 0.15 }, { "reverbOn", 1 } } },

        // Bell-like glass: sine and triangle an octave above the voice with a
        // plucked envelope, plus a soft synth layer on the fifth.
        { "Glass Harmonics",
          { { "outGain", 4.8 }, { "rootNote", root::C }, { "scale", scale::Lydian }, { "correction", 1 },
            { "retune", 12 }, { "voiceBlend", 0.55 }, { "synthBlend", 0.55 }, { "voiceTrack", 1 },
            { "waveA", wave::Sine }, { "waveB", wave::Triangle }, { "oscMix", 0.4 }, { "octave", 1 },
            { "unison", 2 }, { "detune", 6 }, { "subLevel", 0 },
            { "attack", 4 }, { "decay", 600 }, { "sustain", 0.5 }, { "release", 1500 }, { "excite", 0.6 },
            { "chordType", chord::Sus2 },
            { "laOn", 1 }, { "laEngine", engine::Synth }, { "laNote", note::Chord3 }, { "laHarmonics", 0.15 },
            { "laGain", -10 }, { "lbOn", 0 },
            { "chorusOn", 1 }, { "reverbOn", 1 }, { "reverbSize", 0.85 } } },

        // A heavy octave-down saw with a big sub behind a resonant low-pass whose
        // cutoff breathes slowly.
        { "Deep Resonance",
          { { "outGain", 0.1 }, { "rootNote", root::A }, { "scale", scale::NaturalMinor },
            { "correction", 1 }, { "retune", 20 }, { "voiceBlend", 0.5 }, { "synthBlend", 0.6 },
            { "voiceTrack", 1 }, { "waveA", wave::Saw }, { "waveB", wave::Square }, { "oscMix", 0.3 },
            { "octave", -1 }, { "unison", 3 }, { "detune", 12 }, { "subLevel", 0.6 }, { "excite", 0.7 },
            { "formant", -1 },
            { "filterOn", 1 }, { "filterType", filter::Low }, { "cutoff", 900 }, { "resonance", 0.65 },
            { "lfo1Shape", lfoShape::Sine }, { "lfo1Rate", 0.25 }, { "lfo1Dest", lfoDest::FilterCutoff },
            { "lfo1Amount", 0.15 },
            { "reverbOn", 1 }, { "reverbMix", 0.2 } } },

        // A triad sung an octave below by two unison voice layers, with a soft
        // sine/triangle organ underneath, in a very large church.
        { "Church Choir",
          { { "outGain", -3.4 }, { "rootNote", root::D }, { "scale", scale::Major }, { "correction", 0.9 },
            { "retune", 45 }, { "chordType", chord::Triad },
            { "laOn", 1 }, { "laNote", note::Chord2 }, { "laTune", -12 }, { "laUnison", 2 }, { "laDetune", 12 },
            { "laPan", -0.5 }, { "laGain", -4 },
            { "lbOn", 1 }, { "lbNote", note::Chord3 }, { "lbTune", -12 }, { "lbFormant", -1 }, { "lbUnison", 2 },
            { "lbDetune", 12 }, { "lbPan", 0.5 }, { "lbGain", -4 },
            { "formant", -0.5 }, { "character", -0.25 }, { "brightness", -1.5 }, { "width", 1 },
            { "voiceBlend", 1 }, { "synthBlend", 0.12 }, { "voiceTrack", 1 },
            { "waveA", wave::Sine }, { "waveB", wave::Triangle }, { "oscMix", 0.5 }, { "octave", -1 },
            { "attack", 250 }, { "release", 1800 },
            { "chorusOn", 1 }, { "chorusRate", 0.3 }, { "chorusDepth", 0.45 }, { "chorusMix", 0.35 },
            { "reverbOn", 1 }, { "reverbSize", 0.96 }, { "damping", 0.35 }, { "reverbMix", 0.45 } } },

        // Gospel voicing: the third beside the lead and the seventh an octave
        // below, natural correction, warm and close.
        { "Gospel Stack",
          { { "outGain", -3 }, { "rootNote", root::F }, { "scale", scale::Major }, { "correction", 0.6 },
            { "retune", 70 }, { "keepVibrato", 0.5 }, { "chordType", chord::Seventh },
            { "laOn", 1 }, { "laNote", note::Chord2 }, { "laFormant", -0.3 }, { "laGain", -6 }, { "laPan", -0.5 },
            { "lbOn", 1 }, { "lbNote", note::Chord3 }, { "lbTune", -12 }, { "lbGain", -8 }, { "lbPan", 0.5 },
            { "brightness", -1 }, { "presence", 1.5 },
            { "reverbOn", 1 }, { "reverbSize", 0.7 }, { "reverbMix", 0.26 } } },

        // Undead groan: no correction, the voice a fourth down with a sunken
        // formant, a detuned layer a fifth below it, random pitch wobble, grit.
        { "Zombie",
          { { "outGain", 10.3 }, { "correction", 0 }, { "pitchShift", -5 }, { "formant", -5 },
            { "character", -0.6 }, { "brightness", -4 }, { "unvoiced", 0.8 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laTune", -12 }, { "laFine", -20 }, { "laFormant", -7 },
            { "laGain", -9 }, { "laPan", 0 }, { "lbOn", 0 },
            { "lfo1Shape", lfoShape::SampleHold }, { "lfo1Rate", 3 }, { "lfo1Dest", lfoDest::PitchShift },
            { "lfo1Amount", 0.01 },
            { "driveOn", 1 }, { "drive", 14 }, { "warmth", 0.8 },
            { "filterOn", 1 }, { "cutoff", 2200 }, { "resonance", 0.3 },
            { "reverbOn", 1 }, { "reverbSize", 0.75 } } },

        // A towering demon: an octave down with a cavernous formant, another
        // octave below that, heavy drive and a dark hall.
        { "Demon Lord",
          { { "outGain", -1.4 }, { "correction", 0 }, { "pitchShift", -12 }, { "formant", -6 },
            { "character", 0.7 }, { "brightness", -3 }, { "presence", 3 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laTune", -24 }, { "laFormant", -4 }, { "laGain", -6 },
            { "lbOn", 0 },
            { "driveOn", 1 }, { "drive", 18 }, { "warmth", 0.5 },
            { "reverbOn", 1 }, { "reverbSize", 0.9 }, { "damping", 0.6 }, { "reverbMix", 0.3 } } },

        // An octave up with the formants following, lightly tuned, top tamed.
        { "Chipmunk",
          { { "outGain", 4.7 }, { "pitchShift", 12 }, { "formant", 10 }, { "correction", 0.5 },
            { "brightness", -2 }, { "laOn", 0 }, { "lbOn", 0 } } },

        // A small mono speaker: band-passed, narrow, gently overdriven.
        { "Old Radio",
          { { "outGain", 10 }, { "correction", 0 }, { "filterOn", 1 }, { "filterType", filter::Band },
            { "cutoff", 1600 }, { "resonance", 0.45 }, { "width", 0 },
            { "driveOn", 1 }, { "drive", 10 }, { "warmth", 0.3 }, { "laOn", 0 }, { "lbOn", 0 } } },

        // Breath without a tone: a noise-carried vocoder whose bands drift slowly,
        // all sibilance kept, far away in a huge space.
        { "Ghost Whisper",
          { { "outGain", 0.6 }, { "correction", 0 }, { "voiceBlend", 0.2 },
            { "vocMix", 1 }, { "vocSource", carrier::Noise }, { "vocBands", 28 }, { "vocEmphasis", 5 },
            { "vocRelease", 150 }, { "unvoiced", 1 }, { "formant", 1.5 }, { "width", 0.9 },
            { "laOn", 0 }, { "lbOn", 0 },
            { "lfo1Shape", lfoShape::Sine }, { "lfo1Rate", 0.15 }, { "lfo1Dest", lfoDest::VocoderShift },
            { "lfo1Amount", 0.1 },
            { "reverbOn", 1 }, { "reverbSize", 0.95 }, { "damping", 0.2 }, { "reverbMix", 0.45 } } },

        // Signal from elsewhere: a few coarse vocoder bands shifted a fifth up,
        // formant jumping on every sixteenth, a resonant band-pass and echoes.
        { "Alien Transmission",
          { { "outGain", 12 }, { "correction", 1 }, { "retune", 0 }, { "scale", scale::Chromatic },
            { "pitchShift", 3 }, { "formant", 4 }, { "voiceBlend", 0.4 },
            { "vocMix", 1 }, { "vocSource", carrier::Buzz }, { "vocBands", 12 }, { "vocShift", 7 },
            { "laOn", 0 }, { "lbOn", 0 },
            { "lfo1Shape", lfoShape::SampleHold }, { "lfo1Sync", 1 }, { "lfo1Div", division::Sixteenth },
            { "lfo1Dest", lfoDest::Formant }, { "lfo1Amount", 0.2 },
            { "filterOn", 1 }, { "filterType", filter::Band }, { "cutoff", 2500 }, { "resonance", 0.55 },
            { "delayOn", 1 }, { "feedback", 0.55 } } },

        // The lead with an octave below (formant kept up) and a quieter octave above.
        { "Octave Stack",
          { { "outGain", -2.5 }, { "rootNote", root::C }, { "scale", scale::Major }, { "correction", 0.8 },
            { "retune", 30 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laTune", -12 }, { "laFormant", 1 }, { "laGain", -6 },
            { "laPan", -0.35 },
            { "lbOn", 1 }, { "lbNote", note::Lead }, { "lbTune", 12 }, { "lbFormant", -1.5 }, { "lbGain", -10 },
            { "lbPan", 0.35 }, { "reverbOn", 1 } } },

        // A tuned lead with a slightly sharp, brighter double on the right and
        // extra air on top.
        { "High Air Double",
          { { "outGain", -2.5 }, { "correction", 0.8 }, { "retune", 40 }, { "brightness", 3 },
            { "presence", 1 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laFine", 12 }, { "laFormant", 1.2 }, { "laGain", -8 },
            { "laPan", 0.55 }, { "lbOn", 0 },
            { "eqOn", 1 }, { "eqHigh", 4 }, { "eqLow", -2 }, { "reverbOn", 1 }, { "reverbMix", 0.16 } } },

        // Two detuned unison doubles hard left and right of a tuned lead.
        { "Thick Double",
          { { "outGain", 1.4 }, { "correction", 0.75 }, { "retune", 45 },
            { "laOn", 1 }, { "laNote", note::Lead }, { "laFine", -10 }, { "laUnison", 2 }, { "laDetune", 12 },
            { "laGain", -6 }, { "laPan", -0.7 },
            { "lbOn", 1 }, { "lbNote", note::Lead }, { "lbFine", 10 }, { "lbFormant", -0.5 }, { "lbUnison", 2 },
            { "lbDetune", 12 }, { "lbGain", -6 }, { "lbPan", 0.7 }, { "width", 0.6 } } },

        // The classic: the voice only modulates, the synth carries. Keys play
        // chords; with no key held the synth follows the tuned voice.
        { "Classic Vocoder Chords",
          { { "outGain", 5.4 }, { "rootNote", root::C }, { "scale", scale::Major }, { "correctMode", mode::Scale },
            { "correction", 1 }, { "retune", 10 }, { "voiceBlend", 0 }, { "synthBlend", 0 },
            { "vocMix", 1 }, { "vocSource", carrier::Synth }, { "vocBands", 16 }, { "vocEmphasis", 4 },
            { "vocAttack", 3 }, { "vocRelease", 70 }, { "unvoiced", 0.6 },
            { "voiceTrack", 1 }, { "waveA", wave::Saw }, { "waveB", wave::Square }, { "oscMix", 0.45 },
            { "unison", 3 }, { "detune", 14 }, { "subLevel", 0.25 }, { "attack", 40 }, { "release", 300 },
            { "noiseLevel", 0.05 }, { "laOn", 0 }, { "lbOn", 0 },
            { "chorusOn", 1 }, { "chorusMix", 0.35 },
            { "reverbOn", 1 }, { "reverbSize", 0.6 }, { "reverbMix", 0.2 } } },

        // Funk talkbox: the tube alone carries the hard-tuned line, a little
        // breath in the carrier, warm drive and a wah swept on quarter notes.
        { "Talkbox Funk",
          { { "outGain", 2.4 }, { "rootNote", root::G }, { "scale", scale::Dorian }, { "retune", 6 },
            { "voiceBlend", 0 },
            { "laOn", 1 }, { "laEngine", engine::Talkbox }, { "laNote", note::Lead }, { "laHarmonics", 1 },
            { "laNoise", 0.08 }, { "laGain", 0 }, { "laPan", 0 }, { "lbOn", 0 },
            { "driveOn", 1 }, { "drive", 8 }, { "warmth", 0.55 }, { "driveMix", 0.6 },
            { "filterOn", 1 }, { "filterType", filter::Band }, { "cutoff", 1200 }, { "resonance", 0.3 },
            { "lfo1Shape", lfoShape::Triangle }, { "lfo1Sync", 1 }, { "lfo1Div", division::Quarter },
            { "lfo1Dest", lfoDest::FilterCutoff }, { "lfo1Amount", 0.2 } } },

        // Synthwave at night: a talkbox lead with a detuned vocoder third beside
        // it, chorused, dotted echoes, a long hall.
        { "Night Drive Talkbox",
          { { "outGain", -3.9 }, { "rootNote", root::Fs }, { "scale", scale::NaturalMinor },
            { "correction", 1 }, { "retune", 5 }, { "voiceBlend", 0.05 }, { "chordType", chord::Triad },
            { "laOn", 1 }, { "laEngine", engine::Talkbox }, { "laNote", note::Lead }, { "laHarmonics", 0.8 },
            { "laGain", -1 }, { "laPan", 0 },
            { "lbOn", 1 }, { "lbEngine", engine::Vocoder }, { "lbNote", note::Chord2 }, { "lbHarmonics", 0.6 },
            { "lbUnison", 3 }, { "lbDetune", 18 }, { "lbGain", -7 }, { "lbPan", 0.5 },
            { "chorusOn", 1 }, { "chorusRate", 0.35 }, { "chorusDepth", 0.5 }, { "chorusMix", 0.4 },
            { "delayOn", 1 }, { "delayDiv", division::EighthDotted }, { "feedback", 0.45 },
            { "reverbOn", 1 }, { "reverbSize", 0.85 } } },

        // Vocoder stutter: the voice is gated on sixteenths, the vocoder layer
        // ducked on eighths.
        { "Robot Chopper",
          { { "outGain", 2.7 }, { "scale", scale::Chromatic }, { "correction", 1 }, { "retune", 0 },
            { "laOn", 1 }, { "laEngine", engine::Vocoder }, { "laNote", note::Lead }, { "laHarmonics", 1 },
            { "laGain", -2 }, { "laPan", 0 },
            { "lfo1Shape", lfoShape::Gate }, { "lfo1Sync", 1 }, { "lfo1Div", division::Sixteenth },
            { "lfo1Dest", lfoDest::VoiceBlend }, { "lfo1Amount", -1 },
            { "lfo2Shape", lfoShape::Gate }, { "lfo2Sync", 1 }, { "lfo2Div", division::Eighth },
            { "lfo2Dest", lfoDest::LayerAGain }, { "lfo2Amount", -0.6 },
            { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::Sixteenth }, { "feedback", 0.25 },
            { "delayMix", 0.15 } } },

        // Sing a bass line: a square two octaves down with a strong sub, a short
        // envelope and a little glide, snapped to E minor pentatonic.
        { "Mouth Bass",
          { { "outGain", 6.4 }, { "rootNote", root::E }, { "scale", scale::MinorPentatonic }, { "correction", 1 },
            { "retune", 0 }, { "tolCents", 50 }, { "voiceBlend", 0.15 }, { "synthBlend", 0.9 },
            { "voiceTrack", 1 }, { "waveA", wave::Square }, { "waveB", wave::Saw }, { "oscMix", 0.25 },
            { "octave", -2 }, { "unison", 1 }, { "subLevel", 0.8 }, { "glide", 30 }, { "attack", 3 },
            { "release", 80 }, { "excite", 1 }, { "laOn", 0 }, { "lbOn", 0 },
            { "filterOn", 1 }, { "cutoff", 700 }, { "resonance", 0.3 }, { "driveOn", 1 } } },

        // A bright, glassy lead casting two shadows: a dark voice an octave below
        // that wanders across the stereo field, and a pure sine an octave above.
        { "Glass Shadow",
          { { "outGain", -3 }, { "rootNote", root::B }, { "scale", scale::NaturalMinor }, { "correction", 0.9 },
            { "retune", 30 }, { "formant", 0.8 }, { "character", 0.4 }, { "brightness", 3 },
            { "laOn", 1 }, { "laEngine", engine::Voice }, { "laNote", note::Lead }, { "laTune", -12 },
            { "laFormant", -4 }, { "laGain", -10 }, { "laPan", -0.5 },
            { "lbOn", 1 }, { "lbEngine", engine::Synth }, { "lbNote", note::Lead }, { "lbTune", 12 },
            { "lbHarmonics", 0.05 }, { "lbGain", -14 }, { "lbPan", 0.5 },
            { "lfo1Shape", lfoShape::Sine }, { "lfo1Rate", 0.12 }, { "lfo1Dest", lfoDest::LayerAPan },
            { "lfo1Amount", 0.4 },
            { "lfo2Shape", lfoShape::Triangle }, { "lfo2Rate", 0.2 }, { "lfo2Dest", lfoDest::LayerAFormant },
            { "lfo2Amount", 0.08 },
            { "reverbOn", 1 }, { "reverbSize", 0.92 } } },

        // An arpeggio of the triad played by a synth layer and echoed an octave up
        // by a darker voice layer, both gated on sixteenths.
        { "Arp Companion",
          { { "outGain", 2.5 }, { "rootNote", root::D }, { "scale", scale::Major }, { "correction", 0.7 },
            { "retune", 40 }, { "chordType", chord::Triad }, { "arpMode", arp::Up },
            { "arpRate", division::Sixteenth }, { "arpOctaves", 2 }, { "arpGate", 0.55 },
            { "laOn", 1 }, { "laEngine", engine::Synth }, { "laNote", note::Arp }, { "laHarmonics", 0.5 },
            { "laGain", -6 }, { "laPan", -0.3 },
            { "lbOn", 1 }, { "lbEngine", engine::Voice }, { "lbNote", note::Arp }, { "lbTune", 12 },
            { "lbFormant", -2 }, { "lbGain", -12 }, { "lbPan", 0.4 },
            { "delayOn", 1 }, { "delaySync", 1 }, { "delayDiv", division::EighthDotted }, { "feedback", 0.3 },
            { "delayMix", 0.2 } } },

        // A wide pad: the open fifth and tenth as four-voice unison layers hard
        // left and right, a slow triangle pad underneath, a near-endless hall.
        { "Wide Choir Pad",
          { { "outGain", -1.5 }, { "rootNote", root::D }, { "scale", scale::Major }, { "correction", 0.85 },
            { "retune", 60 }, { "chordType", chord::Open },
            { "laOn", 1 }, { "laNote", note::Chord2 }, { "laUnison", 4 }, { "laDetune", 20 }, { "laGain", -6 },
            { "laPan", -0.9 },
            { "lbOn", 1 }, { "lbNote", note::Chord3 }, { "lbUnison", 4 }, { "lbDetune", 20 }, { "lbGain", -7 },
            { "lbPan", 0.9 },
            { "synthBlend", 0.2 }, { "voiceTrack", 1 }, { "waveA", wave::Triangle }, { "attack", 600 },
            { "release", 2500 }, { "width", 1 }, { "chorusOn", 1 }, { "reverbOn", 1 }, { "reverbSize", 0.93 } } },

        // A low electro lead: an octave-down saw/pulse with glide, driven, with a
        // short sixteenth echo.
        { "Low Electro Lead",
          { { "outGain", 7.8 }, { "rootNote", root::D }, { "scale", scale::NaturalMinor }, { "correction", 1 },
            { "retune", 0 }, { "voiceBlend", 0.4 }, { "synthBlend", 0.7 }, { "voiceTrack", 1 },
            { "waveA", wave::Saw }, { "waveB", wave::Pulse }, { "oscMix", 0.35 }, { "octave", -1 },
            { "unison", 2 }, { "detune", 9 }, { "glide", 60 }, { "driveOn", 1 }, { "drive", 10 },
            { "delayOn", 1 }, { "delayDiv", division::Sixteenth }, { "delayMix", 0.15 },
            { "laOn", 0 }, { "lbOn", 0 } } },

        // A broken signal: heavy thin drive through a high-pass, with bursts of
        // noise vocoder thrown in at random on every thirty-second.
        { "Static Edge",
          { { "outGain", 3.8 }, { "correction", 1 }, { "retune", 2 },
            { "driveOn", 1 }, { "drive", 26 }, { "warmth", 0.1 }, { "driveMix", 0.7 },
            { "filterOn", 1 }, { "filterType", filter::High }, { "cutoff", 500 }, { "resonance", 0.25 },
            { "vocMix", 0.35 }, { "vocSource", carrier::Noise }, { "voiceBlend", 0.8 },
            { "lfo1Shape", lfoShape::SampleHold }, { "lfo1Sync", 1 }, { "lfo1Div", division::Thirtysecond },
            { "lfo1Dest", lfoDest::VocoderMix }, { "lfo1Amount", 0.5 } } },

        // Suspended and unresolved: the second and fifth floating either side,
        // soft correction, chorus, dotted echoes and a long hall.
        { "Sus Dreams",
          { { "outGain", 0.1 }, { "rootNote", root::G }, { "scale", scale::Major }, { "correction", 0.6 },
            { "retune", 80 }, { "chordType", chord::Sus2 },
            { "laOn", 1 }, { "laNote", note::Chord2 }, { "laFormant", 0.5 }, { "laGain", -7 }, { "laPan", -0.55 },
            { "lbOn", 1 }, { "lbNote", note::Chord3 }, { "lbGain", -8 }, { "lbPan", 0.55 },
            { "brightness", 1.5 }, { "chorusOn", 1 }, { "chorusRate", 0.3 },
            { "delayOn", 1 }, { "delayDiv", division::EighthDotted },
            { "reverbOn", 1 }, { "reverbSize", 0.88 }, { "reverbMix", 0.3 } } },

        // Rock power chord: the fifth and the octave below, driven.
        { "Power Stack",
          { { "outGain", -3 }, { "rootNote", root::E }, { "scale", scale::NaturalMinor }, { "correction", 0.9 },
            { "retune", 25 }, { "chordType", chord::Power },
            { "laOn", 1 }, { "laNote", note::Chord2 }, { "laGain", -5 }, { "laPan", -0.4 },
            { "lbOn", 1 }, { "lbNote", note::Bass }, { "lbGain", -7 }, { "lbPan", 0.4 },
            { "driveOn", 1 }, { "drive", 12 }, { "driveMix", 0.6 }, { "reverbOn", 1 } } },
    };
}

} // namespace kestralum
