// The process runner's collected error output: a child that writes more than
// a pipe holds is read to its end, not left blocked, and the first bytes are kept.
#include <gtest/gtest.h>

#include <string>

#include "util/ProcessRunner.h"

namespace kestrane::util {
namespace {

TEST(RunProcess, KeepsTheFirstBytesOfALongErrorOutputAndWaitsForTheEnd) {
    // 200,000 bytes: three times the kept part, and more than a pipe holds.
    const ProcessOutcome outcome =
        RunProcess("/bin/sh", {"-c", "{ printf first; head -c 199995 /dev/zero | tr '\\0' x; } >&2; exit 3"},
                   ProcessOptions{.captureErrorOutput = true});
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.errorOutput.size(), 64u * 1024u);
    EXPECT_TRUE(outcome.errorOutput.starts_with("first")) << outcome.errorOutput.substr(0, 20);
}

}  // namespace
}  // namespace kestrane::util
