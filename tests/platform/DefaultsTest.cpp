/*
 * Checks a typed settings store kept in one file: what it reads back, how it writes, and what it
 * does when the file is damaged, too large or not a regular file. Most tests set values through
 * one Defaults object and read them through a second one on the same path, which shows that the
 * values reached the disk and not just the first object's memory. The fixture gives them a path
 * inside a temporary home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "support/FifoProbe.h"
#include "support/OnDisk.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

class DefaultsTest : public ::testing::Test {
  protected:
    // Declared before file, whose initialiser uses it: members are built in the order of their
    // declaration.
    testing::TemporaryHome home;
    std::filesystem::path file = home / ".config/daverost/defaults.json";
};

TEST_F(DefaultsTest, MissingKeyIsDistinctFromStoredFalseAndEmpty) {
    // Neither the file nor a value exists yet, so construction must cope with a missing file.
    Defaults defaults(file);
    EXPECT_FALSE(defaults.boolean("daverost_clipboard_sync").has_value());
    EXPECT_FALSE(defaults.string("daverost_last_auth_token").has_value());

    defaults.setBoolean("daverost_clipboard_sync", false);
    defaults.setString("daverost_last_auth_token", "");
    Defaults reread(file);
    EXPECT_EQ(reread.boolean("daverost_clipboard_sync"), std::optional<bool>(false));
    EXPECT_EQ(reread.string("daverost_last_auth_token"), std::optional<std::string>(""));
    EXPECT_TRUE(reread.contains("daverost_clipboard_sync"));

    reread.remove("daverost_clipboard_sync");
    EXPECT_FALSE(Defaults(file).contains("daverost_clipboard_sync"));
}

TEST_F(DefaultsTest, ValuesKeepTheirTypes) {
    Defaults defaults(file);
    defaults.setInteger("i", -42);
    defaults.setReal("d", 0.25);
    defaults.setString("s", "zażółć");
    defaults.setBytes("b", Bytes{0, 1, 0xff});
    Defaults reread(file);
    EXPECT_EQ(reread.integer("i"), std::optional<std::int64_t>(-42));
    // An integer may be read as a real, but not the other way round: 0.25 read as an integer gives
    // nothing below.
    EXPECT_EQ(reread.real("i"), std::optional<double>(-42.0));
    EXPECT_EQ(reread.real("d"), std::optional<double>(0.25));
    EXPECT_EQ(reread.string("s"), std::optional<std::string>("zażółć"));
    EXPECT_EQ(reread.bytes("b"), std::optional<Bytes>(Bytes{0, 1, 0xff}));
    // A value of another type reads as nothing.
    EXPECT_FALSE(reread.boolean("s").has_value());
    // JSON has no type for bytes, so their stored form must still be told from an ordinary string.
    EXPECT_FALSE(reread.string("b").has_value());
    EXPECT_FALSE(reread.integer("d").has_value());
}

TEST_F(DefaultsTest, FileIsPrivateAndReplacedWhole) {
    Defaults defaults(file);
    defaults.setString("daverost_app_language", "en");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 0777 removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary files are left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(DefaultsTest, UnreadableFileStartsEmptyAndIsRewrittenOnChange) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // Defaults reads it.
    std::ofstream(file) << "{ not json";
    Defaults defaults(file);
    EXPECT_FALSE(defaults.contains("x"));
    // A file that was read but can't be parsed is replaced by the next change, unlike one over the
    // size bound, which is kept.
    defaults.setBoolean("x", true);
    EXPECT_EQ(Defaults(file).boolean("x"), std::optional<bool>(true));
}

TEST_F(DefaultsTest, AFifoInPlaceOfTheFileIsNotWaitedOn) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the read runs on a
    // thread of its own.
    auto read =
        std::async(std::launch::async, [this] { return Defaults(file).string("daverost_app_language"); });
    // Noted before the loop below frees a stuck reader, since afterwards the read would look
    // finished in either case.
    const bool waited = read.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    // The future of std::async waits for its thread when destroyed, so a stuck reader would hang
    // the whole test run. With O_NONBLOCK, opening for writing fails at once while no reader has
    // the FIFO open, hence the retry every 20 ms.
    while (read.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets the reader go on
        if (fd >= 0) ::close(fd);
    }
    EXPECT_FALSE(waited);
    EXPECT_FALSE(read.get().has_value());
}

// A settings file the app can't read within its bound is neither read whole nor waited on, and a
// changed setting never replaces it with the few values of this session; one at the bound is read
// and saved as usual.
TEST_F(DefaultsTest, AFileOverTheBoundOrAFifoIsLoggedAndLeftAsItIs) {
    const std::string stored = R"({"daverost_app_language": "en"})";
    // Spaces after the closing brace leave the JSON valid, so the size is all that differs between
    // the padded cases. The size must be at least that of stored, or the unsigned subtraction
    // wraps.
    const auto padded = [&](std::size_t size) { return stored + std::string(size - stored.size(), ' '); };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool read;
    };
    // Kept outside the table so that the probe outlives the call that makes it and lasts while
    // Defaults works on the path.
    std::optional<testing::FifoProbe> fifo;
    const Case cases[] = {
        {"at the bound", [&] { std::ofstream(file) << padded(Defaults::maxFileSize); }, true},
        {"one byte over the bound", [&] { std::ofstream(file) << padded(Defaults::maxFileSize + 1); }, false},
        {"over the bound, sparse",
         [&] {
             std::ofstream(file) << stored;
             // Extending with truncate makes a hole that takes up little disk space, yet the
             // reported size is 64 times the bound.
             ASSERT_EQ(::truncate(file.c_str(), 64 * Defaults::maxFileSize), 0);
         },
         false},
        {"a FIFO", [&] { fifo.emplace(file); }, false},
    };
    for (const auto& c : cases) {
        // The previous case's probe ends before its folder is removed.
        fifo.reset();
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        c.make();
        // Taken after the case is made and before Defaults opens it, so that any later difference
        // comes from Defaults.
        const std::string before = testing::onDisk(file);

        ::testing::internal::CaptureStderr();
        Defaults defaults(file);
        const auto language = defaults.string("daverost_app_language");
        defaults.setBoolean("daverost_audio_sync", false);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // A change that can't be saved still holds in this object for the session.
        EXPECT_EQ(defaults.boolean("daverost_audio_sync"), std::optional<bool>(false)) << c.name;

        if (c.read) {
            EXPECT_EQ(language, std::optional<std::string>("en")) << c.name;
            EXPECT_EQ(Defaults(file).boolean("daverost_audio_sync"), std::optional<bool>(false)) << c.name;
            continue;
        }
        EXPECT_FALSE(language) << c.name;
        // Compared with == inside EXPECT_TRUE so that a failure doesn't print the whole contents.
        EXPECT_TRUE(testing::onDisk(file) == before) << c.name << ": the file was replaced";
        EXPECT_NE(logged.find("pozostawiony bez zmian"), std::string::npos) << c.name << ": " << logged;
    }
}

// Eight threads store 25 keys apiece through one object, 200 in all. If an older snapshot were
// saved over a newer one, some of them would be absent from the reread file.
TEST_F(DefaultsTest, ConcurrentWritersLoseNothing) {
    Defaults defaults(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setInteger("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    }
    for (auto& writer : writers) writer.join();
    Defaults reread(file);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.integer("k" + std::to_string(t) + "_" + std::to_string(i)),
                      std::optional<std::int64_t>(i));
}

TEST_F(DefaultsTest, StandardFollowsXdgConfigHome) {
    Defaults::standard().setBoolean("daverost_audio_sync", false);
    // The shared instance must resolve to the same path as the fixture's file.
    EXPECT_TRUE(std::filesystem::exists(home / ".config/daverost/defaults.json"));
}

}  // namespace
}  // namespace daverost::platform
