#pragma once

#include "engine/KestralumAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kestralum::bench
{

// A sung vowel that moves to a new note of a C major arpeggio every half second, with a
// 5.5 Hz vibrato of 30 cents, so that correction and detection have work to do.
std::vector<float> makeSungLine (double sampleRate, double seconds);

// The factory preset that costs the most CPU on a sung line at 48 kHz in 512-sample
// blocks, found once per run by measuring all of them (or the one KESTRALUM_BENCH_PRESET names).
int heaviestFactoryPreset();

// Loads a factory preset by index, or leaves the parameters at their defaults for -1.
void loadFactoryPreset (KestralumAudioProcessor& processor, int index);

// Pushes the input (looped, on both channels) through the prepared processor in blocks of
// blockSize and reports "rt" as audio seconds processed per CPU second.
void runProcessor (benchmark::State& state, KestralumAudioProcessor& processor, const std::vector<float>& input,
                   double sampleRate, int blockSize);

} // namespace kestralum::bench
