/*
 * Keeps the pairing keys in memory and in two files, and uses them to make pairing offers, choose
 * a tunnel's key and open discovery beacons. The active key is cached under keyLock_ and mirrored
 * in its own file, while the profile list is read afresh from disk for each operation under
 * nonceLock. Changes to that list are a read, an edit in memory and a full rewrite inside one hold
 * of nonceLock, so two changes can't overwrite each other. Methods that need both locks take them
 * one after the other, never nested.
 */
#include "link/CryptoManager.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "platform/Folders.h"
#include "platform/Log.h"

namespace daverost {

namespace fs = std::filesystem;

namespace {

// Both files carry key bytes, one raw and one as base64, so the folder and the files are open to
// their owner alone.
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
constexpr const char* component = "CryptoManager";

// The computer's name as the user knows it: the pretty host name, else the host name.
std::string localHostName() {
    std::ifstream machineInfo("/etc/machine-info");
    std::string line;
    while (std::getline(machineInfo, line)) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        std::string value = line.substr(16);
        // Strips one pair of matching quotes: "My PC" in quotes becomes My PC. The size test keeps
        // a value that is a single quote character from counting as its own closing quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // An empty value doesn't end the search; when no later line has one either, the plain host
        // name is used.
        if (!value.empty()) return value;
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) == 0 && name[0] != '\0') return name;
    return "Komputer";
}

// A vault file's contents when it is a regular file within `maxSize`; a FIFO in its place is not
// waited on. One that is there but can't be read so is logged once per path and reason: the
// vault reads its files again on every beacon while they hold no usable key.
std::optional<std::string> readVaultFile(const fs::path& file, std::size_t maxSize) {
    auto read = platform::readRegularFile(file, maxSize);
    if (read) return std::move(read->contents);
    // Taken at once, because later library calls may overwrite errno.
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    // The set needs a lock of its own: getStoredPSK arrives here holding keyLock_, the profile
    // readers holding nonceLock, so neither lock covers both.
    static std::mutex reportedLock;
    static std::set<std::pair<std::string, int>> reported;
    {
        std::lock_guard guard(reportedLock);
        if (!reported.emplace(file.string(), error).second) return std::nullopt;
    }
    const std::string reason = platform::regularFileFailure(error, maxSize);
    platform::logf(component, "Plik pominięty i pozostawiony bez zmian (%s): %s", reason.c_str(),
                   file.c_str());
    return std::nullopt;
}

}  // namespace

CryptoManager& CryptoManager::shared() {
    // Created once, even when several threads make the first call, and never deleted, so code
    // still running at process exit can go on using it.
    static CryptoManager* vault = new CryptoManager(platform::applicationSupportDirectory());
    return *vault;
}

// The two file paths are built from vaultDir, so it must stay declared before them in the class.
// The folder has to exist before migrateOldKeyFile writes into it.
CryptoManager::CryptoManager(const fs::path& dataDirectory)
    : vaultDir(dataDirectory / "Daverost"),
      keyFileURL(vaultDir / "device_psk.key"),
      profilesFileURL(vaultDir / "paired_devices.json") {
    platform::createDirectoryWithMode(vaultDir, folderMode);
    migrateOldKeyFile(dataDirectory);
}

void CryptoManager::migrateOldKeyFile(const fs::path& dataDirectory) {
    std::error_code error;
    const fs::path oldKey = dataDirectory / "Quorvane" / "device_psk.key";
    // Any key file already in the vault wins, even one without a usable key. The old file is
    // copied, not moved, and its length isn't checked here: getStoredPSK turns down a wrong size
    // when it reads the copy.
    if (fs::exists(keyFileURL, error) || !fs::exists(oldKey, error)) return;
    if (const auto contents = readVaultFile(oldKey, keyFileMaxSize)) {
        platform::writeFileAtomically(keyFileURL, *contents, fileMode);
    }
}

std::optional<SymmetricKey> CryptoManager::getStoredPSK() {
    std::lock_guard guard(keyLock_);
    // The cached key is returned whatever its length; the length test below applies to the file
    // alone. A failed read isn't cached, so a key file that appears later is picked up by the next
    // call.
    if (cachedPSK_) return cachedPSK_;
    const auto contents = readVaultFile(keyFileURL, keyFileMaxSize);
    if (!contents || contents->size() != platform::crypto::keyLength) return std::nullopt;
    cachedPSK_ = SymmetricKey(Bytes(contents->begin(), contents->end()));
    return cachedPSK_;
}

// The cache changes first, so the new key is in use even if writing the file fails; it then lasts
// only as long as this object. A 16-byte key, for instance, works from memory and is written out,
// but after a restart getStoredPSK rejects the file because it doesn't hold 32 bytes.
void CryptoManager::setManualPSK(const Bytes& key) {
    {
        std::lock_guard guard(keyLock_);
        cachedPSK_ = SymmetricKey(key);
    }
    platform::createDirectoryWithMode(vaultDir, folderMode);
    const std::string_view contents(reinterpret_cast<const char*>(key.data()), key.size());
    if (!platform::writeFileAtomically(keyFileURL, contents, fileMode)) {
        platform::log(component, "Nie udało się zapisać pliku klucza");
    }
}

ProfileFileContents CryptoManager::readProfileFile(const fs::path& file) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link whose target is gone counts as a file
    // that is there but unreadable, not as an empty list. Only a missing entry may read as "no
    // pairings", since callers are then free to write a new file.
    if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return {};  // no pairings yet
    const auto contents = readVaultFile(file, profilesFileMaxSize);
    if (!contents) return {{}, false};
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // fails the next test.
    const auto list = nlohmann::json::parse(*contents, nullptr, /*allow_exceptions=*/false);
    if (!list.is_array()) return {{}, false};
    ProfileFileContents result;
    for (const auto& element : list) {
        auto profile = PairedDeviceProfile::fromJson(element);
        // One bad element makes the whole file unreadable. Skipping it instead would let the next
        // save drop that pairing for good.
        if (!profile) return {{}, false};
        result.profiles.push_back(std::move(*profile));
    }
    return result;
}

void CryptoManager::saveProfiles(const std::vector<PairedDeviceProfile>& profiles) {
    platform::createDirectoryWithMode(vaultDir, folderMode);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& profile : profiles) list.push_back(profile.toJson());
    std::string encoded;
    try {
        // dump throws on a string that isn't valid UTF-8. It runs before the file is opened for
        // writing, so the stored list stays as it was.
        encoded = list.dump();
    } catch (const nlohmann::json::exception& error) {
        // A name that is not UTF-8: write nothing rather than a broken file.
        platform::logf(component, "Lista sparowanych urządzeń nie zapisana: %s", error.what());
        return;
    }
    if (!platform::writeFileAtomically(profilesFileURL, encoded, fileMode)) {
        platform::log(component, "Nie udało się zapisać listy sparowanych urządzeń");
    }
}

// Holds nonceLock from the read to the save, as readProfileFile and saveProfiles require.
void CryptoManager::registerPairedDevice(const std::string& id, const std::string& name, const Bytes& pskData,
                                         const std::optional<std::string>& ip) {
    const std::string pskBase64 = platform::base64Encode(pskData);
    std::lock_guard guard(nonceLock);
    auto file = readProfileFile(profilesFileURL);
    if (!file.readable) {
        // Saving now would replace every stored pairing with this one phone.
        platform::log(component, "Plik sparowanych urządzeń jest nieczytelny; pozostawiono go bez zmian");
        return;
    }
    auto& profiles = file.profiles;
    const auto now = std::chrono::system_clock::now();
    const auto match =
        std::find_if(profiles.begin(), profiles.end(), [&](const PairedDeviceProfile& profile) {
            // Matching on the key as well keeps one profile per key. With A stored under key K,
            // registering B with K updates A's entry: name, address and time change, the id stays
            // A.
            return profile.id == id || profile.pskBase64 == pskBase64;
        });
    if (match != profiles.end()) {
        match->name = name;
        match->pskBase64 = pskBase64;
        // An update without a real network address, such as one over loopback, keeps the last
        // address known.
        if (ip && !ip->empty() && *ip != "127.0.0.1") match->lastIp = ip;
        match->lastSeen = now;
    } else {
        profiles.push_back(PairedDeviceProfile{id, name, pskBase64, ip, now});
    }
    saveProfiles(profiles);
}

bool CryptoManager::selectActiveDeviceProfile(const std::string& id) {
    std::vector<PairedDeviceProfile> profiles;
    {
        // The lock covers just the read. It must be released before setManualPSK below, which
        // takes keyLock_.
        std::lock_guard guard(nonceLock);
        profiles = readProfileFile(profilesFileURL).profiles;
    }
    const auto match = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const PairedDeviceProfile& profile) { return profile.id == id; });
    if (match == profiles.end()) return false;
    const auto key = platform::base64Decode(match->pskBase64);
    // Checked before setManualPSK, so a damaged profile leaves the current active key in place.
    if (!key || key->size() != platform::crypto::keyLength) return false;
    setManualPSK(*key);
    return true;
}

// Duplicates are found by comparing base64 text. With active key K1 and profiles A:K1, B:K2 and
// C:K2, the result is K1 without a profile id, then K2 with id B.
std::vector<PairedKey> CryptoManager::getAllPairedKeys() {
    std::vector<PairedKey> keys;
    std::vector<std::string> seen;
    if (auto active = getStoredPSK()) {
        seen.push_back(platform::base64Encode(active->bytes()));
        keys.push_back({std::nullopt, std::move(*active)});
    }
    const auto profiles = allPairedDevices();
    for (const auto& profile : profiles) {
        if (std::find(seen.begin(), seen.end(), profile.pskBase64) != seen.end()) continue;
        auto key = platform::base64Decode(profile.pskBase64);
        if (!key || key->size() != platform::crypto::keyLength) continue;
        seen.push_back(profile.pskBase64);
        keys.push_back({profile.id, SymmetricKey(std::move(*key))});
    }
    return keys;
}

void CryptoManager::setTunnelPhone(const std::optional<std::string>& phoneId) {
    std::lock_guard guard(keyLock_);
    tunnelPhone_ = phoneId;
}

std::optional<SymmetricKey> CryptoManager::getTunnelKey() {
    std::optional<std::string> phone;
    {
        // Copies the id and lets go of keyLock_ at once: allPairedDevices takes nonceLock, and
        // getStoredPSK at the end takes keyLock_ again, which would deadlock on a mutex still held
        // here.
        std::lock_guard guard(keyLock_);
        phone = tunnelPhone_;
    }
    if (phone) {
        const auto profiles = allPairedDevices();
        const auto match =
            std::find_if(profiles.begin(), profiles.end(),
                         [&](const PairedDeviceProfile& profile) { return profile.id == *phone; });
        if (match != profiles.end()) {
            auto key = platform::base64Decode(match->pskBase64);
            if (key && key->size() == platform::crypto::keyLength) return SymmetricKey(std::move(*key));
        }
    }
    return getStoredPSK();
}

std::vector<PairedDeviceProfile> CryptoManager::allPairedDevices() {
    std::lock_guard guard(nonceLock);
    // Drops the `readable` flag, so an unreadable file looks like an empty one. Code that goes on
    // to save must call readProfileFile itself and check the flag.
    return readProfileFile(profilesFileURL).profiles;
}

void CryptoManager::removePairedDevice(const std::string& id) {
    std::lock_guard guard(nonceLock);
    auto file = readProfileFile(profilesFileURL);
    if (!file.readable) {
        platform::log(component, "Plik sparowanych urządzeń jest nieczytelny; pozostawiono go bez zmian");
        return;
    }
    // Only the profile list changes; the active key is kept apart from it and stays as it is.
    std::erase_if(file.profiles, [&](const PairedDeviceProfile& profile) { return profile.id == id; });
    saveProfiles(file.profiles);
}

std::optional<PairingOffer> CryptoManager::generatePairingPayload() {
    return makeOffer(false);
}

std::optional<PairingOffer> CryptoManager::generateNewDevicePairingPayload() {
    return makeOffer(true);
}

std::optional<PairingOffer> CryptoManager::makeOffer(bool freshKey) {
    std::optional<Bytes> key;
    if (!freshKey) {
        // A cached key of another length doesn't qualify, so a new one is made and replaces it.
        if (auto stored = getStoredPSK(); stored && stored->size() == platform::crypto::keyLength) {
            key = stored->bytes();
        }
    }
    if (!key) {
        key = platform::crypto::randomBytes(platform::crypto::keyLength);
        if (!key) {
            // Never store or offer a key the generator did not fill.
            platform::log(component, "Generator liczb losowych zawiódł; nie utworzono klucza");
            return std::nullopt;
        }
        // Stored before the offer is handed out, so the key is already active when a phone
        // answers.
        setManualPSK(*key);
    }
    const std::string host = localHostName();
    // The key is encoded here, before the return below moves its bytes into the offer.
    PairingPayload payload{1, host, host, platform::base64Encode(*key),
                           getLocalWifiIP().value_or("127.0.0.1")};
    return PairingOffer{std::move(payload), std::move(*key)};
}

std::optional<std::string> CryptoManager::getLocalWifiIP(const fs::path& sysClassNet) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || !list) return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read. Keeping IPv4 alone also makes sizeof(sockaddr_in) the right length for
        // getnameinfo.
        if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST) != 0) {
            continue;
        }
        addresses.push_back({entry->ifa_name, host, (entry->ifa_flags & IFF_UP) != 0,
                             (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return chooseLocalWifiAddress(addresses, sysClassNet);
}

std::optional<std::string> chooseLocalWifiAddress(const std::vector<InterfaceAddress>& addresses,
                                                  const fs::path& sysClassNet) {
    const auto usable = [](const InterfaceAddress& address) {
        // The name becomes a path component under sysClassNet, so one with a slash, "." or ".." is
        // refused: it would lead the lookup out of the interface's own folder.
        return address.up && !address.loopback && !address.ipv4.empty() && address.ipv4 != "127.0.0.1" &&
               address.name.find('/') == std::string::npos && address.name != "." && address.name != "..";
    };
    const auto has = [&](const std::string& name, const char* entry) {
        std::error_code error;
        // The overload with an error code doesn't throw on a file system error; an entry that
        // can't be checked counts as absent.
        return fs::exists(sysClassNet / name / entry, error);
    };
    for (const auto& address : addresses) {
        if (usable(address) && has(address.name, "wireless")) return address.ipv4;
    }
    for (const auto& address : addresses) {
        if (usable(address) && has(address.name, "device")) return address.ipv4;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> CryptoManager::decryptBeacon(const Bytes& data, const SymmetricKey& key) {
    return decryptBeacon(data.data(), data.size(), key, std::chrono::system_clock::now());
}

// Runs the cheap tests first: frame layout, clock window, nonce, and only then the decryption.
// nonceLock is held just for the two cache accesses, not while the body is opened.
std::optional<nlohmann::json> CryptoManager::decryptBeacon(const std::uint8_t* data, std::size_t size,
                                                           const SymmetricKey& key, TimePoint now) {
    const auto frame = beacon::parseFrame(data, size);
    if (!frame) return std::nullopt;
    if (!beacon::withinClockWindow(frame->timestampMs, beacon::millisecondsSince1970(now), maxClockDriftMs)) {
        return std::nullopt;
    }
    beacon::Nonce nonce;
    std::copy_n(frame->nonce, nonce.size(), nonce.begin());
    {
        std::lock_guard guard(nonceLock);
        if (seenBeaconNonces_.seenRecently(nonce, now)) return std::nullopt;
    }
    auto body = beacon::openBody(*frame, key.data(), key.size());
    if (!body) return std::nullopt;
    {
        std::lock_guard guard(nonceLock);
        // Recorded only once the body has opened. A beacon tried with the wrong key leaves no
        // nonce behind, so the caller can try the same beacon again with the next paired key.
        seenBeaconNonces_.record(nonce, now, frame->timestampMs);
    }
    return body;
}

std::size_t CryptoManager::replayCacheSize() {
    std::lock_guard guard(nonceLock);
    return seenBeaconNonces_.size();
}

}  // namespace daverost
