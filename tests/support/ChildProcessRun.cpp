/*
 * Runs a function in a forked child process and reports the result as text: empty on success,
 * otherwise "failed", "hung", a signal number, or a fork error.
 */
#include "tests/support/ChildProcessRun.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestralum::test
{

std::string runInChild (const std::function<bool()>& body, int timeoutMs)
{
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0)
        ::_exit (body() ? 0 : 1);

    int status = 0;
    // The timeout counts only the 10 ms sleeps, so a limit of 1000 allows about 100 polls.
    for (int waited = 0; ::waitpid (child, &status, WNOHANG) == 0; waited += 10)
    {
        if (waited >= timeoutMs)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            // The child is killed and reaped first, so no zombie is left behind.
            return "hung";
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    if (WIFSIGNALED (status))
        return "crashed with signal " + std::to_string (WTERMSIG (status));
    return WEXITSTATUS (status) == 0 ? "" : "failed";
}

} // namespace kestralum::test
