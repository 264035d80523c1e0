#pragma once

#include <cstdint>
#include <vector>

namespace kestralum::test
{

// Scales the samples so that the largest magnitude is peak (silence stays silent).
void scaleToPeak (std::vector<float>& samples, float peak);

std::vector<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f,
                             double phase = 0.0);

// A band-limited pulse train through three formant resonances: a steady sung "ah".
std::vector<float> makeSungVowel (double frequency, double sampleRate, int numSamples, float peak = 0.5f);

// A vowel whose pitch follows a MIDI-note contour (one value per sample), for phrases.
std::vector<float> makeSungPhrase (const std::vector<double>& midiNotePerSample, double sampleRate, float peak = 0.5f);

std::vector<float> makeNoise (int numSamples, float amplitude, std::uint32_t seed = 12345);

double midiToHz (double note);
double hzToMidi (double hz);

} // namespace kestralum::test
