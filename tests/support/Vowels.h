#pragma once

#include <vector>

namespace kestralum::test
{

// Three formant resonances of one vowel: centre and bandwidth in Hz, and the gain of each.
struct VowelFormants
{
    const char* name;
    double frequency[3];
    double bandwidth[3];
    double gain[3];
};

// Average adult formants of the open, front and back vowels /a/, /i/, /u/, male and female.
const std::vector<VowelFormants>& vowelFormantSets();

// A bright female /a/ whose first formant sits on the second harmonic of A4:
// that harmonic is about 13 dB above the fundamental.
const VowelFormants& brightFemaleA();

// A steady vowel at a fixed pitch: band-limited harmonics falling at 3 dB per
// octave through the three resonances, scaled to the given peak.
std::vector<float> makeVowel (const VowelFormants& formants, double frequency, double sampleRate, int numSamples,
                              float peak = 0.5f);

// A steady male /a/ as a low singer makes it: a band-limited glottal source (harmonics falling
// at 6 dB per octave up to 8 kHz) through five formant resonators in cascade (730, 1090, 2440,
// 3400 and 4200 Hz), scaled to the given peak.
std::vector<float> makeMaleVowel (double frequency, double sampleRate, int numSamples, float peak = 0.5f);

// The same vowel sung along a pitch contour, one MIDI note value per sample.
std::vector<float> makeMaleVowelLine (const std::vector<double>& midiNotePerSample, double sampleRate,
                                      float peak = 0.5f);

} // namespace kestralum::test
