/*
 * Runs CryptoManager against real files below a temporary home and checks what it keeps in memory,
 * what it writes and what it refuses to touch. Most tests plant or produce a key file or a profile
 * list, call the vault, then compare the returned keys with the bytes and modes on disk. A second
 * CryptoManager on the same folder plays the part of a restart, because it can know only what the
 * first one stored. The later tests cover damaged, oversized and blocking files, the order of
 * candidate keys, and which key a tunnel to a given phone uses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "link/CryptoManager.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "support/FifoProbe.h"
#include "support/OnDisk.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;

// Makes a predictable key of rising bytes that wrap past 255. patternKey(1) is 1 to 32, and
// patternKey(1, 16) is its first half; different seeds give different keys of the same size.
Bytes patternKey(std::uint8_t seed, std::size_t size = 32) {
    Bytes key(size);
    for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(seed + i);
    return key;
}

// Creates the parent folders first, so a test can plant a file before a vault has made its own
// folder. Existing contents are replaced.
void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A failed read gives a 12-character marker, so a comparison with a 32-byte key fails with a
// readable message instead of throwing.
std::string readFile(const fs::path& path) {
    return platform::readWholeFile(path).value_or("<unreadable>");
}

// The mask removes the file type and keeps the permission and special bits. info starts zeroed, so
// a path that can't be examined gives 0, which equals neither 0600 nor 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// gtest builds a new fixture for each test, so home_ lives for one test. The vaults are locals of
// the tests and are gone before it is destroyed.
class VaultTest : public ::testing::Test {
  protected:
    fs::path data() const { return home_ / ".local/share"; }
    testing::TemporaryHome home_;
};

TEST_F(VaultTest, FirstStartMakesStoresAndReloadsTheKey) {
    CryptoManager vault(data());
    EXPECT_EQ(vault.vaultDir, data() / "Daverost");
    EXPECT_EQ(modeOf(vault.vaultDir), 0700u);
    // Building the vault makes the folder but no key; the first pairing offer creates it.
    EXPECT_FALSE(vault.getStoredPSK());

    const auto offer = vault.generatePairingPayload();
    ASSERT_TRUE(offer);
    ASSERT_EQ(offer->oneTimeToken.size(), 32u);
    EXPECT_EQ(offer->payload.version, 1);
    EXPECT_EQ(offer->payload.pskBase64, platform::base64Encode(offer->oneTimeToken));
    // 32 bytes fill 11 groups of three, the last one padded, and each group takes four characters:
    // 11 * 4 = 44.
    EXPECT_EQ(offer->payload.pskBase64.size(), 44u);
    EXPECT_FALSE(offer->payload.hostName.empty());
    EXPECT_EQ(offer->payload.hostId, offer->payload.hostName);
    EXPECT_FALSE(offer->payload.localIp.empty());

    EXPECT_EQ(modeOf(vault.keyFileURL), 0600u);
    // The file holds the 32 raw bytes, not their Base64 text.
    EXPECT_EQ(readFile(vault.keyFileURL),
              std::string(offer->oneTimeToken.begin(), offer->oneTimeToken.end()));
    EXPECT_EQ(vault.getStoredPSK()->bytes(), offer->oneTimeToken);
    EXPECT_EQ(vault.generatePairingPayload()->oneTimeToken, offer->oneTimeToken);  // same key again

    CryptoManager restarted(data());
    EXPECT_EQ(restarted.getStoredPSK()->bytes(), offer->oneTimeToken);
}

TEST_F(VaultTest, KeyFileOfTheWrongLengthIsIgnoredThenReplaced) {
    // An empty file and the lengths just below and above 32. Each pass overwrites the valid key
    // that the offer of the previous pass left on disk.
    for (const std::size_t size : {0u, 31u, 33u}) {
        writeFile(data() / "Daverost/device_psk.key", std::string(size, 'k'));
        CryptoManager vault(data());
        // Loading ignores the bad file, and the offer below puts a 32-byte key in its place.
        EXPECT_FALSE(vault.getStoredPSK()) << size;
        const auto offer = vault.generatePairingPayload();
        ASSERT_TRUE(offer);
        EXPECT_EQ(readFile(vault.keyFileURL).size(), 32u) << size;
        EXPECT_EQ(vault.getStoredPSK()->bytes(), offer->oneTimeToken);
    }
}

TEST_F(VaultTest, ManualKeyOfAnotherLengthStaysInMemoryOnly) {
    {
        CryptoManager vault(data());
        vault.setManualPSK(patternKey(1, 16));
        EXPECT_EQ(vault.getStoredPSK()->size(), 16u);
        // Not a usable 32-byte key, so a pairing offer makes a fresh one.
        const auto offer = vault.generatePairingPayload();
        EXPECT_EQ(offer->oneTimeToken.size(), 32u);
        // Compared with the 32-byte pattern because the 16-byte manual key would differ by its
        // length alone. This also rules out a fresh key that merely continues the manual one.
        EXPECT_NE(offer->oneTimeToken, patternKey(1, 32));
    }
    CryptoManager vault(data());
    vault.setManualPSK(patternKey(1, 16));
    CryptoManager restarted(data());
    // The restart finds no key at all, neither the 16-byte one nor the 32-byte one offered in the
    // block above.
    EXPECT_FALSE(restarted.getStoredPSK());
}

TEST_F(VaultTest, NewDeviceOfferReplacesTheActiveKey) {
    CryptoManager vault(data());
    // A full 32-byte key, which generatePairingPayload could offer again. The new-device offer has
    // to replace it all the same, in memory and in the file.
    vault.setManualPSK(patternKey(7));
    const auto offer = vault.generateNewDevicePairingPayload();
    ASSERT_TRUE(offer);
    EXPECT_NE(offer->oneTimeToken, patternKey(7));
    EXPECT_EQ(vault.getStoredPSK()->bytes(), offer->oneTimeToken);
    EXPECT_EQ(readFile(vault.keyFileURL),
              std::string(offer->oneTimeToken.begin(), offer->oneTimeToken.end()));
}

TEST_F(VaultTest, MigratesTheOlderKeyFileOnlyWhenTheVaultHasNone) {
    // Different fill letters show which of the two files a loaded key came from.
    const std::string oldKey(32, 'o'), newKey(32, 'n');
    const fs::path oldFile = data() / "Quorvane/device_psk.key";
    struct Case {
        bool oldPresent, vaultPresent;
        std::optional<std::string> expected;
    };
    for (const Case& c :
         {Case{true, false, oldKey}, Case{true, true, newKey}, Case{false, false, std::nullopt}}) {
        // The folder is wiped for each case, since a key migrated in one case would count as the
        // vault's own key in the next.
        fs::remove_all(data());
        if (c.oldPresent) writeFile(oldFile, oldKey);
        if (c.vaultPresent) writeFile(data() / "Daverost/device_psk.key", newKey);
        CryptoManager vault(data());
        const auto key = vault.getStoredPSK();
        // An assertion that stops the test, because the comparison below dereferences c.expected
        // whenever a key was found.
        ASSERT_EQ(key.has_value(), c.expected.has_value());
        if (key) {
            EXPECT_EQ(std::string(key->bytes().begin(), key->bytes().end()), *c.expected);
        }
        if (c.oldPresent && !c.vaultPresent) {
            // The planted file gets its mode from the umask, so 0600 here shows that migration
            // sets the mode itself and does not carry the old one over.
            EXPECT_EQ(modeOf(vault.keyFileURL), 0600u);
        }
        if (c.oldPresent) {
            EXPECT_EQ(readFile(oldFile), oldKey);  // left where it was
        }
    }
}

TEST_F(VaultTest, RegisterAddsAndUpdatesProfiles) {
    CryptoManager vault(data());
    vault.registerPairedDevice("a", "Pixel", patternKey(1), std::string("10.0.0.5"));
    vault.registerPairedDevice("b", "Galaxy", patternKey(2), std::string("127.0.0.1"));
    vault.registerPairedDevice("c", "Nokia", patternKey(3), std::nullopt);
    EXPECT_EQ(modeOf(vault.profilesFileURL), 0600u);

    auto profiles = vault.allPairedDevices();
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[1].lastIp, "127.0.0.1");  // a new phone keeps the address as given
    EXPECT_FALSE(profiles[2].lastIp);
    // Kept from the first registration, to show that an update does not move the time backwards.
    // The later check allows equal times because both calls can fall within one clock tick.
    const auto firstSeen = profiles[0].lastSeen;

    // Same key, new id: the old profile is updated and keeps its id.
    vault.registerPairedDevice("a-renamed", "Pixel 8", patternKey(1), std::string("127.0.0.1"));
    // Same id, new key and address.
    vault.registerPairedDevice("b", "Galaxy S", patternKey(9), std::string("10.0.0.9"));
    // Empty address keeps the old one.
    vault.registerPairedDevice("c", "Nokia", patternKey(3), std::string(""));

    profiles = vault.allPairedDevices();
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].id, "a");
    EXPECT_EQ(profiles[0].name, "Pixel 8");
    EXPECT_EQ(profiles[0].lastIp, "10.0.0.5");
    EXPECT_GE(profiles[0].lastSeen, firstSeen);
    // With the id matching and the key not, the profile takes the new key; no second profile
    // appears.
    EXPECT_EQ(profiles[1].pskBase64, platform::base64Encode(patternKey(9)));
    EXPECT_EQ(profiles[1].lastIp, "10.0.0.9");
    EXPECT_FALSE(profiles[2].lastIp);
}

TEST_F(VaultTest, RemoveDropsEveryProfileWithTheIdAndKeepsTheOrder) {
    CryptoManager vault(data());
    // Two profiles with the id "x" can't be made through registerPairedDevice, which updates the
    // first on a repeated id, so the list is built by hand and saved directly.
    std::vector<PairedDeviceProfile> stored;
    for (const char* id : {"a", "x", "b", "x", "c"}) {
        stored.push_back(
            {id, id, platform::base64Encode(patternKey(static_cast<std::uint8_t>(id[0]))), {}, {}});
    }
    {
        // nonceLock is held around the direct saveProfiles call. The inner block ends there, so
        // the lock is free again before the vault's other methods are called.
        std::lock_guard guard(vault.nonceLock);
        vault.saveProfiles(stored);
    }
    vault.removePairedDevice("x");
    std::vector<std::string> ids;
    for (const auto& profile : vault.allPairedDevices()) ids.push_back(profile.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));

    vault.removePairedDevice("unknown");
    EXPECT_EQ(vault.allPairedDevices().size(), 3u);
}

// An unreadable list counts as empty for reading but must not be treated as empty for writing:
// saving one new profile over it would destroy whatever could still be recovered by hand.
TEST_F(VaultTest, DamagedProfileFileIsNeverReplaced) {
    const std::string good = R"({"id":"a","name":"A","pskBase64":"AAAA","lastSeen":1})";
    const std::string damaged[] = {
        "[" + good + ",",                           // cut short
        "[" + good + R"(,{"id":"b","name":"B"}])",  // one element without its key
        "{\"id\":\"a\"}",                           // not an array
        "\xff\xfe garbage",
    };
    for (const auto& contents : damaged) {
        CryptoManager vault(data());
        // Written after the vault is built, so the calls below have to look at the file itself to
        // find out that it is damaged.
        writeFile(vault.profilesFileURL, contents);
        EXPECT_TRUE(vault.allPairedDevices().empty());
        vault.registerPairedDevice("new", "New", patternKey(5), std::string("10.0.0.1"));
        vault.removePairedDevice("a");
        EXPECT_EQ(readFile(vault.profilesFileURL), contents);
    }

    // A path that can't be read as a file at all.
    CryptoManager vault(data());
    // The damaged file of the last pass has to go first, since a directory can't be created over
    // it.
    fs::remove(vault.profilesFileURL);
    fs::create_directory(vault.profilesFileURL);
    vault.registerPairedDevice("new", "New", patternKey(5), std::nullopt);
    vault.removePairedDevice("a");
    EXPECT_TRUE(fs::is_directory(vault.profilesFileURL));
}

// The key folder's files are read within a bound and never waited on: a file over the bound or a
// FIFO in place of one neither stalls the start nor is taken as a key, a list or a key to
// migrate; each is logged and left as it is.
TEST_F(VaultTest, KeyFilesOverTheBoundOrFifosAreLoggedAndLeftAsTheyAre) {
    const fs::path keyFile = data() / "Daverost/device_psk.key";
    const fs::path profilesFile = data() / "Daverost/paired_devices.json";
    const fs::path oldKeyFile = data() / "Quorvane/device_psk.key";
    const std::string key(32, 'k');
    const std::string profiles = R"([{"id":"a","name":"A","pskBase64":")" +
                                 platform::base64Encode(patternKey(1)) + R"(","lastSeen":1}])";
    std::optional<testing::FifoProbe> fifo;
    const auto sparse = [&](const fs::path& file, std::size_t size) {
        // The file begins with a well-formed 32-byte key and is then extended with zeros, so code
        // that read just the first 32 bytes and ignored the size would be caught. The extension
        // needs no data to be written.
        writeFile(file, key);
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
    };
    const struct {
        const char* name;
        fs::path file;
        std::function<void()> make;
    } cases[] = {
        {"key just over the bound", keyFile, [&] { sparse(keyFile, CryptoManager::keyFileMaxSize + 1); }},
        {"key as a FIFO", keyFile, [&] { fifo.emplace(keyFile); }},
        {"profiles just over the bound", profilesFile,
         [&] {
             // Trailing spaces are valid after a JSON value, so the padded list still parses and
             // its size, exactly one byte over the bound, is the sole reason to refuse it.
             writeFile(profilesFile,
                       profiles + std::string(CryptoManager::profilesFileMaxSize + 1 - profiles.size(), ' '));
         }},
        {"profiles as a FIFO", profilesFile, [&] { fifo.emplace(profilesFile); }},
        {"old key just over the bound", oldKeyFile,
         [&] { sparse(oldKeyFile, CryptoManager::keyFileMaxSize + 1); }},
        {"old key as a FIFO", oldKeyFile, [&] { fifo.emplace(oldKeyFile); }},
    };
    for (const auto& c : cases) {
        // The previous probe is released before its folder is deleted. An empty fifo afterwards
        // also marks the cases about size, which the log check at the end relies on.
        fifo.reset();
        fs::remove_all(data());
        fs::create_directories(c.file.parent_path());
        c.make();
        // Taken before the vault exists, because its constructor already looks for a key and for
        // an older one to migrate.
        const std::string before = testing::onDisk(c.file);

        ::testing::internal::CaptureStderr();
        CryptoManager vault(data());
        const auto keys = vault.getAllPairedKeys();
        // Both lists are read before the registration below; in the key cases the profile file is
        // usable, and "new" would otherwise show up among the devices.
        const auto devices = vault.allPairedDevices();
        vault.registerPairedDevice("new", "New", patternKey(5), std::string("10.0.0.1"));
        vault.removePairedDevice("a");
        const std::string logged = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(keys.empty()) << c.name;
        EXPECT_TRUE(devices.empty()) << c.name;
        EXPECT_TRUE(testing::onDisk(c.file) == before) << c.name << ": the file was changed";
        // In the key cases this path is the planted file itself, so its presence says nothing
        // there.
        if (c.file != keyFile) EXPECT_FALSE(fs::exists(keyFile)) << c.name << ": a key was made or migrated";
        // The log must give the matching reason as well: not a regular file for a FIFO, larger
        // than the bound otherwise.
        EXPECT_NE(logged.find("pozostawiony bez zmian (" +
                              std::string(fifo ? "to nie jest zwykły plik" : "większy niż")),
                  std::string::npos)
            << c.name << ": " << logged;
    }
}

TEST_F(VaultTest, AllPairedKeysPutsTheActiveKeyFirstAndListsEachKeyOnce) {
    CryptoManager vault(data());
    // Four of the six drop out: p2 repeats the active key, "bad" does not decode, "short" has 16
    // bytes and p1-again repeats p1. With the active key in front that leaves three.
    const std::vector<PairedDeviceProfile> stored = {
        {"p1", "One", platform::base64Encode(patternKey(1)), {}, {}},
        {"p2", "Two", platform::base64Encode(patternKey(2)), {}, {}},  // same as the active key
        {"bad", "Bad", "not base64!", {}, {}},
        {"short", "Short", platform::base64Encode(patternKey(3, 16)), {}, {}},
        {"p1-again", "One", platform::base64Encode(patternKey(1)), {}, {}},
        {"p4", "Four", platform::base64Encode(patternKey(4)), {}, {}},
    };
    {
        std::lock_guard guard(vault.nonceLock);
        vault.saveProfiles(stored);
    }
    vault.setManualPSK(patternKey(2));

    const auto keys = vault.getAllPairedKeys();
    ASSERT_EQ(keys.size(), 3u);
    // The active key is listed without a profile id, even though profile p2 holds the same key.
    EXPECT_FALSE(keys[0].profileId);
    EXPECT_EQ(keys[0].key.bytes(), patternKey(2));
    EXPECT_EQ(keys[1].profileId, "p1");
    EXPECT_EQ(keys[2].profileId, "p4");

    EXPECT_FALSE(vault.selectActiveDeviceProfile("bad"));
    EXPECT_FALSE(vault.selectActiveDeviceProfile("short"));
    EXPECT_FALSE(vault.selectActiveDeviceProfile("missing"));
    // A refused selection leaves the active key as it was.
    EXPECT_EQ(vault.getStoredPSK()->bytes(), patternKey(2));
    EXPECT_TRUE(vault.selectActiveDeviceProfile("p4"));
    EXPECT_EQ(vault.getStoredPSK()->bytes(), patternKey(4));
    // A vault built on the same folder already sees p4's key, so selecting a profile also stores
    // its key.
    EXPECT_EQ(CryptoManager(data()).getStoredPSK()->bytes(), patternKey(4));
}

// A tunnel to a phone uses the key the phone was paired with, whatever the active key is now
// (pairing another phone makes a fresh one active); the active key only where no profile with a
// usable key matches.
TEST_F(VaultTest, ATunnelUsesItsPhonesOwnKey) {
    CryptoManager vault(data());
    vault.registerPairedDevice("a", "A", patternKey(1), std::string("10.0.0.5"));
    vault.registerPairedDevice("b", "B", patternKey(2), std::string("10.0.0.6"));
    vault.registerPairedDevice("short", "Short", patternKey(3, 16), std::nullopt);
    // The fresh key belongs to no profile, so a fallback to the active key can't be mistaken for a
    // phone's own key.
    const Bytes active = vault.generateNewDevicePairingPayload()->oneTimeToken;
    const struct {
        std::optional<std::string> phone;
        Bytes key;
    } cases[] = {
        {"a", patternKey(1)}, {"b", patternKey(2)}, {std::nullopt, active},
        {"unknown", active},  {"short", active},
    };
    for (const auto& c : cases) {
        // Replaces the phone set in the previous pass. "short" names a known phone, but its
        // 16-byte key is not usable, so the active key is expected.
        vault.setTunnelPhone(c.phone);
        EXPECT_EQ(vault.getTunnelKey()->bytes(), c.key) << c.phone.value_or("no phone");
    }
    // Neither another fresh key nor a restart takes a phone's key away.
    vault.generateNewDevicePairingPayload();
    CryptoManager restarted(data());
    // The phone is named again for the new vault; its key then comes from the stored profile.
    restarted.setTunnelPhone("a");
    EXPECT_EQ(restarted.getTunnelKey()->bytes(), patternKey(1));
}

}  // namespace
}  // namespace daverost
