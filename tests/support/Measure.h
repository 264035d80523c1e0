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

} // namespace kestralum::test
