#pragma once

namespace kestralum
{

// Which sides of a stereo input a mono voice is heard from. Each side has a peak follower with a
// half-second decay; a side counts as silent while its follower lies below 1 % of the other's, and
// is then heard with the other side's signal, so a source on one side feeds both at its own level.
// A side that falls quiet while the other sounds (the source moved) is let go within a few tens of
// milliseconds; a breath or a pause, where the sounding side falls quiet and the other stays
// silent, changes nothing. A side counted silent is heard as its own again only once it rises past
// 2 %, and a side changes at most once in half a second, so a side that lingers near the threshold
// (bleed, a far microphone) keeps one choice. Every change of choice is crossfaded: within 20 ms
// where what is heard has fallen silent (a source that moved), over half a second where the change
// only alters the level.
class InputSideChooser
{
public:
    static constexpr float silentShare = 0.01f;
    static constexpr float heardAgainShare = 0.02f;
    static constexpr double followerDecaySeconds = 0.5;
    static constexpr double movedDecaySeconds = 0.005; // a side left behind falls below 1 % in 23 ms
    static constexpr double crossfadeSeconds = 0.02;
    static constexpr double levelCrossfadeSeconds = 0.5;
    static constexpr double holdSeconds = 0.5; // between two changes of one side, unless a gap would follow
    static constexpr float gapShare = 0.25f; // what is heard lies this far below the louder side: a gap

    // A rate of 0 or less is taken as 44.1 kHz. Also resets.
    void prepare (double sampleRate) noexcept;

    // Nothing heard yet: both sides as they are, and the first sound sets the choice at once.
    void reset() noexcept;

    // Follows both sides over n samples and sets the choice that feed moves towards. Samples that
    // are not finite count as silence.
    void follow (const float* left, const float* right, int n) noexcept;

    // The two sides as heard over the same n samples; the outputs may be the inputs.
    void feed (const float* left, const float* right, float* heardLeft, float* heardRight, int n) noexcept;

    // How much of the other side's signal side 0 (left) or 1 (right) is heard with now, 0..1.
    float shareOfOther (int side) const noexcept { return share[side != 0 ? 1 : 0]; }

private:
    double rate = 44100.0;
    float crossfadeStep = 1.0f;
    float levelCrossfadeStep = 1.0f;
    double holdSamples = 0.0;
    float follower[2] {};
    float recentLevel[2] {}; // the follower without the fast let-go: how loud a side was of late
    float share[2] {};
    float target[2] {};
    float step[2] {};
    double sinceChange[2] {};
    bool heardAnything = false;
};

} // namespace kestralum
