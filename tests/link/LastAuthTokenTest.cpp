/*
 * Checks that a saved token can be read back at once although its keychain write finishes later on
 * another thread. A keychain with a gate holds the writes, so a test can look at the state between
 * the two. Reads aren't gated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "link/LastAuthToken.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

// A keychain whose writes wait until the test lets them through, and that counts them.
class GatedKeychain : public platform::MemoryKeychain {
  public:
    // The wait tests opened_ under the lock, so a gate opened earlier lets the write straight
    // through. The count rises only once a write has passed the gate.
    bool write(const std::string& item, const std::string& secret) override {
        std::unique_lock guard(lock_);
        open_.wait(guard, [this] { return opened_; });
        ++writes;
        guard.unlock();
        return MemoryKeychain::write(item, secret);
    }
    // The gate stays open from here on; nothing closes it again.
    void open() {
        std::lock_guard guard(lock_);
        opened_ = true;
        open_.notify_all();
    }
    int writeCount() {
        std::lock_guard guard(lock_);
        return writes;
    }
    // Polls, since the write lands on another thread at a moment the test can't know; gives false
    // after 10 seconds.
    bool waitForValue(const std::string& value) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (read(LastAuthToken::itemName) != value) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

  private:
    std::mutex lock_;
    std::condition_variable open_;
    bool opened_ = false;
    int writes = 0;
};

class LastAuthTokenTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so a write still held at the gate isn't left waiting for
    // good.
    void TearDown() override { keychain_->open(); }

    testing::TemporaryHome home_;
    // Must stand before token_, whose initializer uses it: members are built in the order they are
    // declared.
    std::shared_ptr<GatedKeychain> keychain_ = std::make_shared<GatedKeychain>();
    LastAuthToken token_{keychain_};
};

TEST_F(LastAuthTokenTest, ReadsTheKeychainItemAndNeverTheSettingsFile) {
    platform::Defaults::standard().setString("daverost_last_auth_token", "from-settings");
    EXPECT_EQ(token_.read(), std::nullopt);
    keychain_->open();
    // The qualified call goes past the gated override, so it neither waits nor counts as a write.
    keychain_->MemoryKeychain::write("daverost_last_auth_token", "");
    EXPECT_EQ(token_.read(), std::nullopt);  // an empty item is no token
    keychain_->MemoryKeychain::write("daverost_last_auth_token", "kept");
    EXPECT_EQ(token_.read(), "kept");
}

TEST_F(LastAuthTokenTest, ASavedTokenReadsBackBeforeTheSlowWriteAndTheLastSaveWins) {
    token_.save("first");
    token_.save("second");
    EXPECT_EQ(token_.read(), "second");  // the keychain has not been written yet
    EXPECT_EQ(keychain_->read(LastAuthToken::itemName), std::nullopt);
    keychain_->open();
    ASSERT_TRUE(keychain_->waitForValue("second"));
    EXPECT_EQ(token_.read(), "second");
    EXPECT_FALSE(platform::Defaults::standard().contains("daverost_last_auth_token"));
}

TEST_F(LastAuthTokenTest, AnUnchangedTokenIsNotWrittenAgain) {
    keychain_->open();
    token_.save("same");
    // Waiting here puts "same" in the keychain before the repeats, so they are compared with a
    // token already written.
    ASSERT_TRUE(keychain_->waitForValue("same"));
    for (int i = 0; i < 5; ++i) token_.save("same");
    token_.save("other");
    ASSERT_TRUE(keychain_->waitForValue("other"));
    // One write for "same" and one for "other"; the five repeats add none.
    EXPECT_EQ(keychain_->writeCount(), 2);
}

}  // namespace
}  // namespace daverost
