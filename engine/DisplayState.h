#pragma once

#include <atomic>
#include <cstdint>

namespace kestralum
{

// Values the audio thread publishes for the editor; every field is written with
// sequentially consistent stores and read by the message thread.
struct DisplayState
{
    std::atomic<float> pitchHz { 0.0f };
    std::atomic<float> targetNote { -1.0f };
    std::atomic<float> outputNote { -1.0f };
    std::atomic<bool> hasPitch { false };
    std::atomic<float> inputPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> outputPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<bool> clipped { false };
    std::atomic<int> midiActivity { 0 };
    std::atomic<float> lfoValue[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> lfoPhase[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> bandLevels[32] {};
    std::atomic<int> numBands { 16 };
    std::atomic<std::uint32_t> heldNotes[4] {};
    std::atomic<int> activeVoices { 0 };
    std::atomic<float> layerNote[2] { { -1.0f }, { -1.0f } };
    std::atomic<bool> keysSetNote { false };
    std::atomic<bool> gateClosed { false };
    std::atomic<double> bpm { 120.0 };
};

} // namespace kestralum
