/*
 * Browses for services and resolves their names through Avahi's client library. Avahi calls back
 * on its own poll thread with the poll lock held, and the public methods take the same lock, so
 * the lock guards the maps and lists. Results leave that thread through deliver(), which posts
 * them to the main queue with a token that stop() turns off. start() has to come first: browsing
 * fills found_, and resolve() looks up there where to ask.
 */
#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/MainQueue.h"
#include "platform/ServiceBrowser.h"

namespace daverost::platform {

namespace {

// Avahi keeps addresses in network byte order already, so only the port is converted: 8080 is
// 0x1F90 and is stored as the bytes 1F 90.
Bytes socketAddress(const AvahiAddress& address, std::uint16_t port) {
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = address.data.ipv4.address;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
        return Bytes(bytes, bytes + sizeof in);
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::memcpy(&in6.sin6_addr, address.data.ipv6.address, sizeof in6.sin6_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6);
    return Bytes(bytes, bytes + sizeof in6);
}

class AvahiBrowser : public ServiceBrowser {
  public:
    ~AvahiBrowser() override {
        // The order matters. stop() frees the browser and resolvers under the lock while the
        // thread still runs; then the thread is ended without the lock, as Avahi requires, so the
        // client can be freed with no callback under way. The poll goes last because the client
        // was built on it.
        stop();
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    bool start(const std::string& type, const std::string& domain, Callbacks callbacks,
               std::string* error) override {
        stop();
        // The poll and the client are made once and outlive stop(); a later start() makes only a
        // new browser.
        if (!poll_) {
            poll_ = avahi_threaded_poll_new();
            if (!poll_) return fail(error, "avahi: no poll");
            int code = 0;
            // Made before the thread runs, so no lock is needed yet.
            client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &clientChanged,
                                       this, &code);
            if (!client_) {
                avahi_threaded_poll_free(poll_);
                // Null again, so the next start() retries and the other methods see that there is
                // nothing to lock.
                poll_ = nullptr;
                return fail(error, std::string("Avahi: ") + avahi_strerror(code));
            }
            if (avahi_threaded_poll_start(poll_) < 0) return fail(error, "avahi: poll thread failed");
        }
        std::lock_guard guard(*this);
        callbacks_ = std::move(callbacks);
        // A new token for each start: calls still queued from the previous browse hold the old
        // one, which stop() has set to false.
        delivery_ = std::make_shared<std::atomic<bool>>(true);
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                             domain.c_str(), AvahiLookupFlags(0), &browsed, this);
        if (!browser_) {
            return fail(error, std::string("Avahi: ") + avahi_strerror(avahi_client_errno(client_)));
        }
        return true;
    }

    void resolve(const std::string& name, std::chrono::milliseconds timeout) override {
        if (!poll_) return;
        std::lock_guard guard(*this);
        const auto found = found_.find(name);
        if (found == found_.end()) {
            // Even this immediate failure goes through the main queue, so the callback never runs
            // inside resolve().
            deliverFailure(name);
            return;
        }
        // On the heap because Avahi keeps the raw address as the callback context; it must stay
        // put when pending_ grows.
        auto pending = std::make_unique<Pending>();
        pending->owner = this;
        pending->name = name;
        const auto& where = found->second;
        pending->resolver = avahi_service_resolver_new(
            client_, where.interface, where.protocol, name.c_str(), where.type.c_str(), where.domain.c_str(),
            AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &resolvedCallback, pending.get());
        if (!pending->resolver) {
            deliverFailure(name);
            return;
        }
        timeval when{};
        // Turns the timeout into the absolute time Avahi's timers expect. The timer and the
        // resolver race, and whichever fires first ends the request for both. The held lock keeps
        // either from firing before the request is in pending_.
        avahi_elapse_time(&when, static_cast<unsigned>(timeout.count()), 0);
        pending->timeout = avahi_threaded_poll_get(poll_)->timeout_new(avahi_threaded_poll_get(poll_), &when,
                                                                       &timedOut, pending.get());
        pending_.push_back(std::move(pending));
    }

    void stop() override {
        if (!poll_) return;
        std::lock_guard guard(*this);
        // Results already posted to the main queue find false there and do nothing.
        if (delivery_) delivery_->store(false);
        delivery_.reset();
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
        // Freed before the entries are destroyed, or Avahi could call back with a dangling
        // context.
        for (auto& pending : pending_) release(*pending);
        pending_.clear();
        found_.clear();
    }

    // BasicLockable over the poll thread's lock; callbacks on the poll thread already hold it.
    void lock() { avahi_threaded_poll_lock(poll_); }
    void unlock() { avahi_threaded_poll_unlock(poll_); }

  private:
    // Where a name was first seen; the resolver is asked for exactly this interface, protocol,
    // type and domain.
    struct Where {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        std::string type, domain;
    };
    // One resolve in progress. It lives in pending_ until an answer, the timeout or stop() removes
    // it.
    struct Pending {
        AvahiBrowser* owner = nullptr;
        std::string name;
        AvahiServiceResolver* resolver = nullptr;
        AvahiTimeout* timeout = nullptr;
    };

    static bool fail(std::string* error, const std::string& text) {
        if (error) *error = text;
        return false;
    }

    void release(Pending& pending) {
        if (pending.resolver) avahi_service_resolver_free(pending.resolver);
        if (pending.timeout) avahi_threaded_poll_get(poll_)->timeout_free(pending.timeout);
        pending.resolver = nullptr;
        pending.timeout = nullptr;
    }

    // Destroys *pending, so callers fetch the owner and the name first and don't touch the request
    // afterwards.
    void finish(Pending* pending) {
        release(*pending);
        std::erase_if(pending_, [pending](const auto& item) { return item.get() == pending; });
    }

    // Needs the lock held, as it reads delivery_ and callbacks_. The callbacks are copied into the
    // posted call, so a later start() can replace them while it waits. After stop() there is no
    // token and the result is dropped.
    void deliver(std::function<void(const Callbacks&)> call) {
        auto token = delivery_;
        if (!token) return;
        auto callbacks = callbacks_;
        postToMain([token, callbacks = std::move(callbacks), call = std::move(call)] {
            if (token->load()) call(callbacks);
        });
    }
    void deliverFailure(const std::string& name) {
        deliver([name](const Callbacks& c) {
            if (c.resolveFailed) c.resolveFailed(name);
        });
    }

    static void clientChanged(AvahiClient*, AvahiClientState, void*) {}

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<AvahiBrowser*>(context);
        // Events without a name, such as the end of the cached entries, carry nothing to record. A
        // service that disappears stays in found_ until stop().
        if (event != AVAHI_BROWSER_NEW || !name) return;
        const std::string serviceName = name;
        // Browsing covers all interfaces and both IP versions, so one name can arrive several
        // times. A service seen over IPv4 and then IPv6 keeps the IPv4 entry, but found is
        // delivered twice.
        self->found_.try_emplace(serviceName,
                                 Where{interface, protocol, type ? type : "", domain ? domain : ""});
        self->deliver([serviceName](const Callbacks& c) {
            if (c.found) c.found(serviceName);
        });
    }

    static void resolvedCallback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                 const char*, const char*, const char*, const char* hostName,
                                 const AvahiAddress* address, std::uint16_t port, AvahiStringList*,
                                 AvahiLookupResultFlags, void* context) {
        auto* pending = static_cast<Pending*>(context);
        auto* self = pending->owner;
        const std::string name = pending->name;
        if (event == AVAHI_RESOLVER_FOUND) {
            Resolution resolution;
            resolution.hostName = hostName ? hostName : "";
            resolution.port = port;
            // At most one address per resolution, since finish() below ends the request at its
            // first answer.
            if (address) resolution.addresses.push_back(socketAddress(*address, port));
            self->deliver([name, resolution](const Callbacks& c) {
                if (c.resolved) c.resolved(name, resolution);
            });
        } else {
            self->deliverFailure(name);
        }
        self->finish(pending);
    }

    static void timedOut(AvahiTimeout*, void* context) {
        auto* pending = static_cast<Pending*>(context);
        auto* self = pending->owner;
        self->deliverFailure(pending->name);
        self->finish(pending);
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<std::string, Where> found_;
    std::vector<std::unique_ptr<Pending>> pending_;
    // Null while stopped; otherwise shared with each call posted since the last start().
    std::shared_ptr<std::atomic<bool>> delivery_;
    Callbacks callbacks_;
};

}  // namespace

std::unique_ptr<ServiceBrowser> ServiceBrowser::avahi() {
    return std::make_unique<AvahiBrowser>();
}

}  // namespace daverost::platform
