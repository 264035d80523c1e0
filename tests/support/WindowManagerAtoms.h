#pragma once

#include <functional>

namespace kestralum::test
{

// A bare virtual X server has no window manager, so the window-manager atoms the
// framework looks up (without creating them) are missing and opening a window fails.
// Creates them once, before the first window opens; false when there is no display.
bool ensureWindowManagerAtoms();

// Runs the message loop until the condition holds, or 30 s have passed (a hang);
// returns the condition. For asynchronous updates, not for timing.
bool pumpMessagesUntil (const std::function<bool()>& condition);

} // namespace kestralum::test
