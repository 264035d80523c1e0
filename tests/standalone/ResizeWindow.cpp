// Resizes a top-level window the way a window manager or a tool such as xdotool does (straight
// through the X server, past the application's own size checks), waits for the application to
// answer and prints the window's size and place on the screen as WIDTHxHEIGHT+X+Y. Without a
// size it only prints them.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main (int argc, char* argv[])
{
    if (argc != 2 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s WINDOW-ID [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 2;

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    if (argc == 4)
    {
        XResizeWindow (display, window, (unsigned) std::atoi (argv[2]), (unsigned) std::atoi (argv[3]));
        XSync (display, False);
    }

    // The size the application settles on: once it has answered (every size asked for here
    // needs an answer), the same for half a second; at most ten seconds, as a busy application
    // may take a while. Meanwhile the window gets a message now and then, as it would from a
    // window manager, so the application is never left waiting for new events.
    XClientMessageEvent note {};
    note.type = ClientMessage;
    note.window = window;
    note.message_type = XInternAtom (display, "KESTRALUM_TEST_NOTE", False);
    note.format = 32;
    const bool awaitAnswer = argc == 4;
    const int askedWidth = awaitAnswer ? std::atoi (argv[2]) : 0, askedHeight = awaitAnswer ? std::atoi (argv[3]) : 0;
    bool answered = ! awaitAnswer;
    int width = 0, height = 0, steady = 0;
    for (int i = 0; i < 100 && steady < 5; ++i)
    {
        XSendEvent (display, window, False, NoEventMask, (XEvent*) &note);
        XFlush (display);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        answered = answered || attributes.width != askedWidth || attributes.height != askedHeight;
        steady = answered && attributes.width == width && attributes.height == height ? steady + 1 : 0;
        width = attributes.width;
        height = attributes.height;
    }

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    std::printf ("%dx%d%+d%+d\n", width, height, x, y);
    XCloseDisplay (display);
    return 0;
}
