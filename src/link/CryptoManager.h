#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/DeviceModels.h"
#include "link/DiscoveryBeacon.h"
#include "platform/Bytes.h"

namespace daverost {

// A symmetric key: the 32-byte pre-shared key of a pairing. A key set by hand may have another
// length in memory; only 32-byte keys are ever read back from disk.
class SymmetricKey {
  public:
    explicit SymmetricKey(Bytes bytes) : bytes_(std::move(bytes)) {}
    const Bytes& bytes() const { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool operator==(const SymmetricKey&) const = default;

  private:
    Bytes bytes_;
};

// One key the beacon listener may try; `profileId` is absent for the active key.
struct PairedKey {
    std::optional<std::string> profileId;
    SymmetricKey key;
};

// A pairing offer: the payload shown as a QR code and the 32 key bytes it carries.
struct PairingOffer {
    PairingPayload payload;
    Bytes oneTimeToken;
};

// What reading the paired-device file gave. `readable` is false when the file exists but could
// not be read or decoded; `profiles` is then empty.
struct ProfileFileContents {
    std::vector<PairedDeviceProfile> profiles;
    bool readable = true;
};

// The process-wide key vault: the active pre-shared key, the paired phones' profiles, pairing
// offers, the computer's Wi-Fi address, and the opening of discovery beacons with their replay
// cache.
//
// Files live in <data folder>/Daverost (mode 0700): device_psk.key (32 raw bytes, 0600) and
// paired_devices.json (a JSON array of profiles, 0600), both replaced atomically. They are read
// only as regular files, never waited on and within a bound; one that can't be read so is logged
// and left as it is. It then reads as no key (only a new pairing's key replaces it, as it does any
// key file without a usable key) or as an unreadable profile file, which is never replaced.
class CryptoManager {
  public:
    static constexpr std::size_t keyFileMaxSize = 4096;
    static constexpr std::size_t profilesFileMaxSize = 1 << 20;
    static constexpr std::array<std::uint8_t, 4> magicBytes{'Q', 'R', 'V', 'N'};
    static constexpr std::uint8_t protocolVersion = 1;
    static constexpr std::uint64_t maxClockDriftMs = beacon::maxClockDriftMs;

    // The vault under platform::applicationSupportDirectory(), created on first use.
    static CryptoManager& shared();

    // A vault in `dataDirectory`/Daverost; a key left by the older version in
    // `dataDirectory`/Quorvane/device_psk.key is copied in when the vault has none.
    explicit CryptoManager(const std::filesystem::path& dataDirectory);
    CryptoManager(const CryptoManager&) = delete;
    CryptoManager& operator=(const CryptoManager&) = delete;

    // The active key, or nothing when no valid key is stored.
    std::optional<SymmetricKey> getStoredPSK();
    // Makes the bytes the active key and stores them.
    void setManualPSK(const Bytes& key);

    // Adds a phone's profile, or updates the first one with the same id or the same key.
    void registerPairedDevice(const std::string& id, const std::string& name, const Bytes& pskData,
                              const std::optional<std::string>& ip);
    // Makes the first profile with `id` supply the active key; false when it has no usable key.
    bool selectActiveDeviceProfile(const std::string& id);
    // Every distinct usable key: the active key first, then the profiles' keys in file order.
    std::vector<PairedKey> getAllPairedKeys();

    // The phone the computer's tunnels go to (the active one); nothing while none is.
    void setTunnelPhone(const std::optional<std::string>& phoneId);
    // The key of a tunnel to that phone: its profile's, so pairing another phone (which makes a
    // fresh key the active one) never cuts off those paired before; the active key when no
    // profile with a usable key matches or no phone is set.
    std::optional<SymmetricKey> getTunnelKey();
    // The profile file's content; empty on any error.
    std::vector<PairedDeviceProfile> allPairedDevices();
    // Removes every profile with `id`. A file that can't be read is left untouched.
    void removePairedDevice(const std::string& id);

    // A pairing offer with the active key, made (and stored) when there is none. Nothing only
    // when the system's random generator fails.
    std::optional<PairingOffer> generatePairingPayload();
    // A pairing offer with a fresh key that becomes the active key.
    std::optional<PairingOffer> generateNewDevicePairingPayload();

    // The computer's Wi-Fi IPv4 address (see chooseLocalWifiAddress).
    std::optional<std::string> getLocalWifiIP(const std::filesystem::path& sysClassNet = "/sys/class/net");

    // The JSON object of a valid, fresh, authentic, not replayed beacon; nothing otherwise.
    std::optional<nlohmann::json> decryptBeacon(const Bytes& data, const SymmetricKey& key);
    std::optional<nlohmann::json> decryptBeacon(const std::uint8_t* data, std::size_t size,
                                                const SymmetricKey& key, TimePoint now);

    // Guards the beacon replay cache and every access to the paired-device file. Never held
    // while keyLock_ is taken.
    std::mutex nonceLock;

    const std::filesystem::path vaultDir;
    const std::filesystem::path keyFileURL;
    const std::filesystem::path profilesFileURL;

    // Reads the paired-device file; the caller holds nonceLock.
    static ProfileFileContents readProfileFile(const std::filesystem::path& file);
    // Replaces the paired-device file; the caller holds nonceLock.
    void saveProfiles(const std::vector<PairedDeviceProfile>& profiles);

    // Number of nonces in the replay cache (for tests and diagnostics).
    std::size_t replayCacheSize();

  private:
    std::optional<PairingOffer> makeOffer(bool freshKey);
    void migrateOldKeyFile(const std::filesystem::path& dataDirectory);

    std::mutex keyLock_;  // guards cachedPSK_ and tunnelPhone_
    std::optional<SymmetricKey> cachedPSK_;
    std::optional<std::string> tunnelPhone_;
    beacon::ReplayCache seenBeaconNonces_;  // under nonceLock
};

// One address of the interface list, as getLocalWifiIP sees it.
struct InterfaceAddress {
    std::string name;
    std::string ipv4;  // numeric; empty for other families
    bool up = false;
    bool loopback = false;
};

// The computer's Wi-Fi address: the first up, non-loopback IPv4 address of a wireless
// interface (one with `sysClassNet`/<name>/wireless), else of any other physical interface
// (one with `sysClassNet`/<name>/device). Virtual interfaces (bridges, VPNs, containers) never
// count.
std::optional<std::string> chooseLocalWifiAddress(
    const std::vector<InterfaceAddress>& addresses,
    const std::filesystem::path& sysClassNet = "/sys/class/net");

}  // namespace daverost
