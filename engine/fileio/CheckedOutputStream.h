#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace kestralum
{

// A file stream that always starts empty and remembers any failed write, seek or flush.
// Audio writers ignore some of those results (final headers, the closing flush), so the
// owner reads the flag after the writer has closed the stream.
class CheckedOutputStream : public juce::OutputStream
{
public:
    CheckedOutputStream (const juce::File& file, size_t bufferSize, std::atomic<bool>& failureFlag);
    ~CheckedOutputStream() override;

    bool openedOk() const noexcept { return opened; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool check (bool ok) noexcept;

    juce::FileOutputStream stream;
    std::atomic<bool>& failed;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedOutputStream)
};

} // namespace kestralum
