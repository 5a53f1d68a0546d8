/*
 * Checks how a requested file name becomes a new file in the downloads folder.
 * safeReceivedFileName reduces any request to a single path component of bounded length, and
 * clashName puts a counter into a name that is already taken. createReceivedFile opens a file that
 * did not exist before and returns its path with an open descriptor. The first tests are pure
 * string work with a fixed time; the later ones create real files in a temporary home.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>

#include "support/TemporaryHome.h"
#include "sync/ReceivedFileName.h"

namespace daverost::sync {
namespace {

namespace fs = std::filesystem;
// Passed in place of the clock, so that a fallback name built from the time is the same in each
// run.
constexpr std::int64_t now = 1700000000;

TEST(ReceivedFileNameTest, HostileNames) {
    // What remains when cleaning leaves nothing usable: the prefix followed by the seconds in
    // `now`.
    const std::string plik = "plik_1700000000";
    // The last path component is taken first, then cleaned. Backslashes are not separators but
    // turn into dashes, and leading dots go after that: "..\..\windows\x" becomes
    // "..-..-windows-x" and then "-..-windows-x". The row with a NUL gives its length of 7,
    // because a plain literal would end at the NUL.
    const struct {
        std::string requested;
        std::string expected;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"a/../../b", "b"},
        {"a/b/", "b"},
        {"..", plik},
        {".", plik},
        {"/", "-"},
        {"", plik},
        {"   ", plik},
        {"...hidden", "hidden"},
        {" .. ", plik},
        {"a\\b.txt", "a-b.txt"},
        {"..\\..\\windows\\x", "-..-windows-x"},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"tab\there\x7f.txt", "tabhere.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"  spaced name.txt \n", "spaced name.txt"},
        {"zdjęcie ąę.png", "zdjęcie ąę.png"},
        {"\xff\xfe.bin", "\xEF\xBF\xBD\xEF\xBF\xBD.bin"},
        // Direction and format controls that make a name read as something else.
        {"photo\u202Egpj.exe", "photogpj.exe"},
        {"a\u200E\u200Fb\u202A\u202B\u202C\u202Dc\u2066\u2067\u2068\u2069.txt", "abc.txt"},
        {"c1\u0085\u009B.txt", "c1.txt"},
        {"rodzina \U0001F468\u200D\U0001F469.jpg", "rodzina \U0001F468\u200D\U0001F469.jpg"},  // joiner stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeReceivedFileName(c.requested, now), c.expected) << c.requested;
    }
}

TEST(ReceivedFileNameTest, LongNamesAreCut) {
    EXPECT_EQ(safeReceivedFileName(std::string(300, 'x'), now), std::string(200, 'x'));
    // 200 characters of two bytes each are 400 bytes: cut again to 255 bytes, at a boundary.
    std::string polish;
    // The loop makes 600 bytes. As 255 is odd, at most 254 of them fit without splitting a letter,
    // and an even size shows that no half letter is left at the end.
    for (int i = 0; i < 300; ++i) polish += "ą";
    const std::string name = safeReceivedFileName(polish, now);
    EXPECT_LE(name.size(), maxFileNameBytes);
    EXPECT_EQ(name.size() % 2, 0u);
    // Characters, not bytes or code points, count towards the 200: a combining mark stays
    // with its letter.
    std::string combining = std::string(199, 'x') + "e\xCC\x81" + "tail";
    // The accented e is two code points and three bytes but counts as character 200, so "tail" is
    // the part cut off.
    EXPECT_EQ(safeReceivedFileName(combining, now), std::string(199, 'x') + "e\xCC\x81");
}

TEST(ReceivedFileNameTest, ClashNames) {
    // Counter 0 means the plain name. Higher counters go before the last dot, and a dot with
    // nothing after it does not start an extension.
    EXPECT_EQ(clashName("photo.jpg", 0), "photo.jpg");
    EXPECT_EQ(clashName("photo.jpg", 1), "photo (1).jpg");
    EXPECT_EQ(clashName("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(clashName("notes", 1), "notes (1)");
    EXPECT_EQ(clashName("dot.", 1), "dot. (1)");
    // This name has 254 bytes. The counter and extension take 9 of the 255 allowed, so the stem is
    // cut from 250 to 246 and the ending stays whole.
    const std::string longName = std::string(250, 'x') + ".jpg";
    const std::string clashed = clashName(longName, 12);
    EXPECT_EQ(clashed.size(), maxFileNameBytes);
    EXPECT_EQ(clashed.substr(clashed.size() - 9), " (12).jpg");
    // Here the stem is a single byte, so shortening it can't make room for " (3)". The test fixes
    // only the size limit, not which part gives way.
    const std::string longExtension = "a." + std::string(253, 'e');
    EXPECT_LE(clashName(longExtension, 3).size(), maxFileNameBytes);
}

TEST(ReceivedFileNameTest, CreationNeverOverwritesOrFollowsLinks) {
    testing::TemporaryHome home;
    const fs::path downloads = home / "Downloads";
    fs::create_directories(downloads);
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // first creation.
    std::ofstream(downloads / "photo.jpg") << "original";
    const fs::path outside = home / "outside.txt";
    std::ofstream(outside) << "keep";
    // A link counts as a taken name. Opening it for writing would change outside.txt, which is why
    // the new bytes are written below before that file is read again.
    fs::create_symlink(outside, downloads / "link.txt");

    auto first = createReceivedFile(downloads, "photo.jpg");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, downloads / "photo (1).jpg");
    auto second = createReceivedFile(downloads, "photo.jpg");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, downloads / "photo (2).jpg");
    auto viaLink = createReceivedFile(downloads, "link.txt");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->path, downloads / "link (1).txt");
    ASSERT_EQ(::write(viaLink->fd.get(), "new", 3), 3);

    std::ifstream original(downloads / "photo.jpg");
    std::string text;
    original >> text;
    EXPECT_EQ(text, "original");
    std::ifstream kept(outside);
    kept >> text;
    EXPECT_EQ(text, "keep");
}

TEST(ReceivedFileNameTest, ParallelCreationsGetDistinctFiles) {
    testing::TemporaryHome home;
    const fs::path downloads = home / "Downloads";
    // Declared after the folder path, so it is destroyed first. Futures from std::async wait in
    // their destructors, so the tasks holding the path by reference end before it does, even when
    // an assertion returns early.
    std::vector<std::future<std::optional<CreatedFile>>> results;
    for (int i = 0; i < 16; ++i) {
        // The async policy gives each call its own thread. A check for a free name followed by a
        // separate creation could hand two of them the same path, which the set below would show
        // as fewer than 16.
        results.push_back(
            std::async(std::launch::async, [&] { return createReceivedFile(downloads, "same.bin"); }));
    }
    std::set<fs::path> paths;
    for (auto& result : results) {
        auto created = result.get();
        ASSERT_TRUE(created);
        paths.insert(created->path);
    }
    EXPECT_EQ(paths.size(), 16u);
}

TEST(ReceivedFileNameTest, MissingFolderIsCreated) {
    testing::TemporaryHome home;
    auto created = createReceivedFile(home / "Downloads", "a.txt");
    ASSERT_TRUE(created);
    EXPECT_TRUE(fs::exists(home / "Downloads" / "a.txt"));
}

}  // namespace
}  // namespace daverost::sync
