/*
 * Runs real child processes: one start that fails because the path does not exist, and one shell
 * command whose text and exit status come back through two callbacks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "platform/WatchedProcess.h"

namespace daverost::platform {
namespace {

TEST(WatchedProcessTest, MissingExecutableFailsWithTheSystemsReason) {
    const auto started = WatchedProcess::start("/nonexistent/daverost-tool", {}, {}, nullptr, nullptr);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("No such file"), std::string::npos) << started.error();
}

TEST(WatchedProcessTest, StartedChildReportsItsOutputAndExitStatus) {
    std::mutex lock;
    std::string output;
    int status = -1;
    const auto started = WatchedProcess::start(
        "/bin/sh", {"-c", "echo hello; exit 3"}, {},
        [&](std::string_view chunk) {
            // Both callbacks and the checks below share this lock, which guards output and status.
            std::lock_guard guard(lock);
            // Appended because the text may arrive in several chunks.
            output.append(chunk);
        },
        [&](int exitStatus) {
            std::lock_guard guard(lock);
            status = exitStatus;
        });
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(started.error().empty());
    // Before this returns, output may be incomplete and status still -1.
    ASSERT_TRUE((*started)->waitUntilFinished(std::chrono::seconds(60)));
    std::lock_guard guard(lock);
    EXPECT_EQ(output, "hello\n");
    EXPECT_EQ(status, 3);
}

}  // namespace
}  // namespace daverost::platform
