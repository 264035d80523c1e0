#pragma once

#include <vector>

namespace kestralum::test
{

// Frequency of the strongest spectral peak, from a Hann-windowed FFT with
// Gaussian interpolation: a fraction of a cent for steady tones over ~1 s.
double estimateFrequency (const float* samples, int numSamples, double sampleRate,
                          double minHz = 40.0, double maxHz = 20000.0);
double estimateFrequency (const std::vector<float>& samples, double sampleRate,
                          double minHz = 40.0, double maxHz = 20000.0);

// Fundamental of a harmonic signal: the lowest strong peak, refined as above.
double estimateFundamental (const std::vector<float>& samples, double sampleRate,
                            double minHz = 50.0, double maxHz = 2000.0);

double centsBetween (double hz, double referenceHz);

double rms (const float* samples, int numSamples);
double rms (const std::vector<float>& samples);
double rmsDb (const std::vector<float>& samples);
double peak (const std::vector<float>& samples);
double gainToDb (double gain);

// Lag (in samples) at which b best matches a: b[n] ~ a[n - lag].
int crossCorrelationLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag);

std::vector<float> slice (const std::vector<float>& v, int start, int length);

// Strongest spectral peak between 30 Hz and 5 kHz lying more than max (3 % of f0, 8 Hz) from
// every harmonic of f0, in dB relative to the fundamental (the strongest bin within that distance
// of f0), in a Blackman-Harris FFT (sidelobes below -92 dB) of the whole of samples.
double offGridDb (const std::vector<float>& samples, double sampleRate, double f0);

// Smooth spectral envelope in dB on a 10 Hz grid from 0 to maxHz: the level of each harmonic of
// f0 (the strongest Blackman-Harris bin within 3 % of it) joined in straight lines and smoothed
// with a Hann kernel 1 kHz wide, so harmonics of different pitches sample the same formants alike.
// Levels in dB at rising frequencies, joined linearly on a 10 Hz grid of the given length (held
// beyond the first and last) and smoothed with a Hann kernel 1 kHz wide.
std::vector<double> joinedLevelsDb (const std::vector<double>& hz, const std::vector<double>& db, int points);

std::vector<double> harmonicEnvelopeDb (const std::vector<float>& samples, double sampleRate, double f0, double maxHz);

// Pitch every hop samples from a normalised autocorrelation over window samples, searched within
// a semitone of guessHz and refined between lags; 0 where the frame is not periodic (score below 0.5).
// Frame i starts at from + i x hop.
std::vector<double> trackPitch (const std::vector<float>& samples, double sampleRate, int from, int to, int hop,
                                int window, double guessHz);

} // namespace kestralum::test
