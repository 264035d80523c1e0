#pragma once

#include <utility>
#include <vector>

// Building blocks of the factory preset table: a value is a parameter ID with a
// value in the parameter's own units, a block is a list of them in stored order.
// The named choice indices below keep the table readable as sound design.
namespace kestralum
{

using FactoryValue = std::pair<const char*, double>;
using FactoryValueBlock = std::vector<FactoryValue>;

namespace factory
{
namespace root
{
constexpr int C = 0, Cs = 1, D = 2, Ds = 3, E = 4, F = 5, Fs = 6, G = 7, Gs = 8, A = 9, As = 10, B = 11;
}

namespace scale
{
constexpr int Chromatic = 0, Major = 1, NaturalMinor = 2, HarmonicMinor = 3, MelodicMinor = 4, Dorian = 5,
              Phrygian = 6, Lydian = 7, Mixolydian = 8, Locrian = 9, MajorPentatonic = 10,
              MinorPentatonic = 11, Blues = 12;
}

namespace mode
{
constexpr int Auto = 0, Scale = 1, Midi = 2;
}

namespace chord
{
constexpr int KeysOnly = 0, Triad = 1, Sus2 = 2, Sus4 = 3, Seventh = 4, Add9 = 5, Power = 6, Octaves = 7, Open = 8;
}

namespace arp
{
constexpr int Off = 0, Up = 1, Down = 2, UpDown = 3, Random = 4;
}

namespace engine
{
constexpr int Voice = 0, Vocoder = 1, Talkbox = 2, Synth = 3;
}

namespace note
{
constexpr int Lead = 0, Chord2 = 1, Chord3 = 2, Bass = 3, Arp = 4;
}

namespace wave
{
constexpr int Sine = 0, Triangle = 1, Saw = 2, Square = 3, Pulse = 4;
}

namespace carrier
{
constexpr int Synth = 0, Buzz = 1, Noise = 2;
}

namespace filter
{
constexpr int Low = 0, Band = 1, High = 2;
}

namespace division
{
constexpr int Thirtysecond = 0, SixteenthTriplet = 1, Sixteenth = 2, SixteenthDotted = 3, EighthTriplet = 4,
              Eighth = 5, EighthDotted = 6, QuarterTriplet = 7, Quarter = 8, QuarterDotted = 9, Half = 10,
              Whole = 11, TwoWhole = 12, FourWhole = 13;
}

namespace lfoShape
{
constexpr int Sine = 0, Triangle = 1, Saw = 2, Square = 3, SampleHold = 4, Gate = 5, VoiceEnv = 6;
}

namespace lfoDest
{
constexpr int None = 0, PitchShift = 1, Formant = 2, Character = 3, Brightness = 4, Presence = 5, Width = 6,
              VoiceBlend = 7, SynthBlend = 8, OscMix = 9, SynthDetune = 10, VocoderEmphasis = 11,
              VocoderMix = 12, FilterCutoff = 13, FilterResonance = 14, Drive = 15, ChorusDepth = 16,
              DelayMix = 17, ReverbMix = 18, OutputLevel = 19, LayerAGain = 20, LayerBGain = 21,
              LayerAFormant = 22, LayerBFormant = 23, LayerAPan = 24, LayerBPan = 25, VocoderShift = 26,
              VocoderBandWidth = 27;
}
} // namespace factory

} // namespace kestralum
