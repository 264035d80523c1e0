#include "tests/support/WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>

namespace kestralum::test
{

bool ensureWindowManagerAtoms()
{
    static const bool ready = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr || std::getenv ("DISPLAY") == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        auto* display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

        if (display == nullptr || internAtom == nullptr)
            return false;

        // This connection stays open so the server does not reset and drop the atoms.
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);

        return true;
    }();

    return ready;
}

bool pumpMessagesUntil (const std::function<bool()>& condition)
{
    // A generous limit, only there to end a hang: a loaded machine may take seconds.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000u;
    while (! condition() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}

} // namespace kestralum::test
