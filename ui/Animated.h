#pragma once

namespace kestralum
{

// A component that the editor's refresh timer drives: each tick reads what the
// component shows, updates its smoothed state and repaints where needed.
struct Animated
{
    virtual ~Animated() = default;
    virtual void tick() = 0;
};

} // namespace kestralum
