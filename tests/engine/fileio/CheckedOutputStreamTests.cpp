/*
 * Tests that a CheckedOutputStream empties an existing file when it opens, and that it reports a
 * failed write through the atomic flag it is given, even when the failure only shows at the flush
 * on close.
 */
#include "engine/fileio/CheckedOutputStream.h"
#include "tests/support/AudioFiles.h"

#include <gtest/gtest.h>

namespace kestralum
{

TEST (CheckedOutputStream, StartsEmptyOnAnExistingFile)
{
    const auto file = test::makeTemporaryFolder ("stream").getChildFile ("old.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    std::atomic<bool> failed { false };
    {
        CheckedOutputStream stream (file, 32768, failed);
        ASSERT_TRUE (stream.openedOk());
        EXPECT_EQ (stream.getPosition(), 0);
        stream.writeText ("ab", false, false, nullptr);
    }
    // The stream's destructor has run by now, so "ab" replacing all ten old bytes shows the file
    // was emptied.
    EXPECT_EQ (file.loadFileAsString(), "ab");
    EXPECT_FALSE (failed.load());
}

TEST (CheckedOutputStream, RemembersAFailedWriteEvenWhenOnlyTheClosingFlushFails)
{
    // On Linux, /dev/full opens normally but every write to it fails as if the disk were full.
    const juce::File full ("/dev/full");
    if (! full.exists())
        GTEST_SKIP() << "no /dev/full here";

    std::atomic<bool> failed { false };
    {
        CheckedOutputStream stream (full, 32768, failed);
        ASSERT_TRUE (stream.openedOk());
        const std::vector<char> bytes (1000, 'x'); // stays in the buffer until the stream closes
        EXPECT_TRUE (stream.write (bytes.data(), bytes.size()));
        EXPECT_FALSE (failed.load());
    }
    // Only the destructor's flush reaches the device, so the flag can only be set as the stream
    // closes.
    EXPECT_TRUE (failed.load());
}

} // namespace kestralum
