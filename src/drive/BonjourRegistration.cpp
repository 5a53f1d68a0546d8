/*
 * Announces a WebDAV service on the local network through Avahi for as long as the returned object
 * lives. publish builds the poll, the client and an entry group, commits the group, and starts the
 * poll's thread last. Until then the half-built set belongs to a local Avahi object, so every
 * early return releases it. Later trouble, such as a name collision, reaches groupChanged on the
 * poll thread and is just logged.
 */
#include "drive/BonjourRegistration.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include "platform/Log.h"

namespace daverost {

struct BonjourRegistration::Avahi {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;  // frees its entry groups with it

    // The thread stops first, so no callback runs while the client is being freed. The poll goes
    // last because the client still uses it until then.
    ~Avahi() {
        if (poll) avahi_threaded_poll_stop(poll);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }
};

namespace {

// Avahi needs a client callback, but state changes call for no action here.
void clientChanged(AvahiClient*, AvahiClientState, void*) {}

void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void*) {
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
        platform::logf("LocalhostBridge", "Rejestracja Bonjour nieudana: %s",
                       avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
}

}  // namespace

std::unique_ptr<BonjourRegistration> BonjourRegistration::publish(const std::string& name,
                                                                  const std::string& host, std::uint16_t port,
                                                                  const std::string& address) {
    auto avahi = std::make_unique<Avahi>();
    avahi->poll = avahi_threaded_poll_new();
    if (!avahi->poll) return nullptr;
    int error = 0;
    // With no flags set, creation fails at once when the daemon isn't running, rather than waiting
    // for it to appear.
    avahi->client = avahi_client_new(avahi_threaded_poll_get(avahi->poll), static_cast<AvahiClientFlags>(0),
                                     clientChanged, nullptr, &error);
    if (!avahi->client) {
        platform::logf("LocalhostBridge", "Avahi niedostępne (%s), pomijam rejestrację Bonjour",
                       avahi_strerror(error));
        return nullptr;
    }
    AvahiEntryGroup* group = avahi_entry_group_new(avahi->client, groupChanged, nullptr);
    AvahiAddress parsed{};
    // The chain stops at the first failure, so nothing is committed unless both the host's address
    // record and the service were accepted.
    const bool ok =
        group && avahi_address_parse(address.c_str(), AVAHI_PROTO_INET, &parsed) &&
        avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                      static_cast<AvahiPublishFlags>(0), host.c_str(), &parsed) == 0 &&
        avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                      static_cast<AvahiPublishFlags>(0), name.c_str(), "_webdav._tcp",
                                      "local", host.c_str(), port, nullptr) == 0 &&
        avahi_entry_group_commit(group) == 0;
    if (!ok) {
        platform::logf("LocalhostBridge", "Rejestracja Bonjour nieudana: %s",
                       avahi_strerror(avahi_client_errno(avahi->client)));
        return nullptr;
    }
    // Before this point no other thread touches the client, so the calls above need no poll lock.
    if (avahi_threaded_poll_start(avahi->poll) < 0) return nullptr;
    std::unique_ptr<BonjourRegistration> registration(new BonjourRegistration());
    registration->avahi_ = std::move(avahi);
    return registration;
}

// Defined here, where Avahi is a complete type, as unique_ptr needs to delete it.
BonjourRegistration::~BonjourRegistration() = default;

}  // namespace daverost
