// Who may hold the bridge's connection slots. Other local accounts are played by an injected
// owner lookup (connections from 127.0.0.2, 127.0.0.3… belong to accounts 65534, 65533…), and,
// where the test runs as root, by a child process that really runs as such an account.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include "DavPhone.h"
#include "drive/BridgeSlots.h"
#include "drive/LocalhostBridge.h"
#include "platform/Socket.h"

namespace daverost {

namespace bridge {
void PrintTo(const SlotChoice& choice, std::ostream* out) {
    *out << (choice.admitted ? "admitted" : "refused");
    if (choice.closed) *out << ", closing " << *choice.closed;
}
}  // namespace bridge

namespace {

using testing::httpExchange;
using testing::statusOf;

constexpr uid_t otherUser = 65534;
constexpr const char* otherUsersAddress = "127.0.0.2";

std::optional<uid_t> ownerByAddress(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
    const std::uint32_t host = ntohl(peer.sin_addr.s_addr);
    return host == INADDR_LOOPBACK ? ::geteuid() : otherUser - (host - INADDR_LOOPBACK - 1);
}

// A connection from `source` that sends nothing; -1 when it can't be made. Plain system calls
// only, so a forked child may use it.
int connectFrom(const char* source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = ::inet_addr(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds `count` (at most 64) idle connections, each opened again once the bridge closes it (a
// few every 20 ms, so the loopback's ports last), for `seconds` or until `stop`; the number of
// connections made, also added to `made` as they are made. No allocation: it runs in a forked
// child.
int holdConnections(const char* source, std::uint16_t port, int count, int seconds,
                    std::atomic<int>* made = nullptr, const std::atomic<bool>* stop = nullptr) {
    pollfd entries[64];
    int connects = 0;
    const auto connectOne = [&] {
        ++connects;
        if (made) ++*made;
        return connectFrom(source, port);
    };
    for (int i = 0; i < count; ++i) entries[i] = {connectOne(), POLLIN, 0};
    timespec start{};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (now = start; now.tv_sec - start.tv_sec < seconds && !(stop && *stop);
         ::clock_gettime(CLOCK_MONOTONIC, &now)) {
        ::usleep(20'000);
        if (::poll(entries, static_cast<nfds_t>(count), 50) <= 0) continue;
        for (int i = 0, reopened = 0; i < count && reopened < 4; ++i) {
            if (entries[i].fd >= 0 && entries[i].revents == 0) continue;
            char scrap[512];
            if (entries[i].fd >= 0 && ::recv(entries[i].fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) continue;
            if (entries[i].fd >= 0) ::close(entries[i].fd);
            entries[i].fd = connectOne();
            ++reopened;
        }
    }
    for (int i = 0; i < count; ++i)
        if (entries[i].fd >= 0) ::close(entries[i].fd);
    return connects;
}

const std::string metadataGet = "GET /P/.metadata_never_index HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class BridgeAdmission : public ::testing::TestWithParam<const char*> {
  protected:
    bool realUser() const { return std::string(GetParam()) == "real account"; }
    void SetUp() override {
        if (realUser() && ::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
        bridge = std::make_unique<LocalhostBridge>(
            0, [] { return std::optional<SymmetricKey>(); },
            realUser() ? LocalhostBridge::PeerOwner() : LocalhostBridge::PeerOwner(ownerByAddress));
        bridge->start("127.0.0.1", 1, "tok", "/P", "", "");
    }
    std::unique_ptr<LocalhostBridge> bridge;
};

// 60 connections held and re-opened as they close, while the owner keeps asking.
TEST_P(BridgeAdmission, AnotherAccountHoldingConnectionsNeverKeepsTheOwnerOut) {
    constexpr int held = 60;
    constexpr int seconds = 5;
    const std::uint16_t port = bridge->localPort();
    std::atomic<int> flooderConnects{-1};
    std::thread flooder;
    pid_t child = -1;
    int pipeFds[2] = {-1, -1};
    if (realUser()) {
        ASSERT_EQ(::pipe(pipeFds), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) ::_exit(2);
            const int connects = holdConnections("127.0.0.1", port, held, seconds);
            [[maybe_unused]] const auto written = ::write(pipeFds[1], &connects, sizeof connects);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
    } else {
        flooder =
            std::thread([&] { flooderConnects = holdConnections(otherUsersAddress, port, held, seconds); });
    }
    // Let the flood fill its share first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int served = 0;
    int refused = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds - 1);
    while (std::chrono::steady_clock::now() < until) {
        const std::string reply = httpExchange(port, metadataGet, 5000).value_or("");
        ++(statusOf(reply) == 200 ? served : refused);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int connects = -1;
    if (realUser()) {
        EXPECT_EQ(::read(pipeFds[0], &connects, sizeof connects), static_cast<ssize_t>(sizeof connects));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        flooder.join();
        connects = flooderConnects;
    }
    std::printf("owner's GETs: %d served, %d failed; the other account connected %d times\n", served, refused,
                connects);
    EXPECT_EQ(refused, 0) << served << " served";
    EXPECT_GT(served, 10);
    EXPECT_GT(connects, held);  // it really held its connections and opened them again
}

INSTANTIATE_TEST_SUITE_P(Drive, BridgeAdmission, ::testing::Values("injected owner", "real account"),
                         [](const auto& info) {
                             return std::string(info.param)[0] == 'i' ? "Injected" : "Real";
                         });

bool closedWithin(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    char scrap[64];
    return ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) <= 0;
}

// With no room left, the newest connection of a user takes the place of the oldest one still
// waiting for its request: the owner's among all slots, another account's among its own few.
TEST(BridgeSlots, TheOldestWaitingConnectionMakesRoomForTheNewest) {
    const struct {
        const char* who;
        const char* address;
        std::size_t room;
    } cases[] = {
        {"owner", "127.0.0.1", LocalhostBridge::maxConnections},
        {"another account", otherUsersAddress, LocalhostBridge::otherUserQuota},
    };
    for (const auto& c : cases) {
        LocalhostBridge bridge(
            0, [] { return std::optional<SymmetricKey>(); }, ownerByAddress);
        bridge.start("127.0.0.1", 1, "tok", "/P", "", "");
        std::vector<platform::UniqueFd> idle;
        for (std::size_t i = 0; i < c.room; ++i) {
            idle.emplace_back(connectFrom(c.address, bridge.localPort()));
            ASSERT_TRUE(idle.back().valid()) << c.who;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bridge.activeConnections() < c.room && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(bridge.activeConnections(), c.room) << c.who;

        const platform::UniqueFd newest(connectFrom(c.address, bridge.localPort()));
        EXPECT_TRUE(closedWithin(idle.front().get(), 5000)) << c.who << ": the oldest stays";
        EXPECT_FALSE(closedWithin(idle[1].get(), 200)) << c.who << ": the next oldest went too";
        EXPECT_FALSE(closedWithin(newest.get(), 200)) << c.who << ": the newest was refused";
        if (std::string(c.address) == "127.0.0.1")
            EXPECT_EQ(statusOf(httpExchange(bridge.localPort(), metadataGet).value_or("")), 200) << c.who;
    }
}

// Six other accounts, each holding its share of waiting connections and opening them again as
// they close, take every slot; the owner's connection whose head comes in two pieces is never
// the one closed to make room for theirs.
TEST(BridgeSlots, OtherAccountsHoldingEverySlotNeverCloseTheOwnersConnection) {
    constexpr std::size_t accounts = LocalhostBridge::maxConnections / LocalhostBridge::otherUserQuota;
    constexpr int seconds = 20;
    LocalhostBridge bridge(
        0, [] { return std::optional<SymmetricKey>(); }, ownerByAddress);
    bridge.start("127.0.0.1", 1, "tok", "/P", "", "");
    const std::uint16_t port = bridge.localPort();
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < accounts; ++i) addresses.push_back("127.0.0." + std::to_string(2 + i));
    std::vector<std::thread> holders;
    for (const auto& address : addresses)
        holders.emplace_back([&, source = address.c_str()] {
            holdConnections(source, port, LocalhostBridge::otherUserQuota, seconds, &made, &stop);
        });
    const auto full = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bridge.activeConnections() < LocalhostBridge::maxConnections &&
           std::chrono::steady_clock::now() < full)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(bridge.activeConnections(), LocalhostBridge::maxConnections);

    const platform::UniqueFd owner(connectFrom("127.0.0.1", port));
    ASSERT_TRUE(owner.valid());
    const std::string head = metadataGet;
    const std::size_t half = head.find("\r\n") + 2;
    ASSERT_TRUE(platform::writeAll(owner.get(), head.substr(0, half)));
    // Each connection closed for a newer one is opened again. Once every older one has been, the
    // owner's is the oldest waiting: the next one opened would have closed it.
    const int before = made;
    const auto churned = std::chrono::steady_clock::now() + std::chrono::seconds(seconds / 2);
    while (made - before <= static_cast<int>(LocalhostBridge::maxConnections) &&
           std::chrono::steady_clock::now() < churned)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(made - before, static_cast<int>(LocalhostBridge::maxConnections)) << "the others kept still";
    ::send(owner.get(), head.data() + half, head.size() - half, MSG_NOSIGNAL);
    platform::setSocketTimeouts(owner.get(), std::chrono::seconds(5), std::chrono::seconds(5));
    std::string reply;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(owner.get(), buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(statusOf(reply), 200) << reply;
    stop = true;
    for (auto& holder : holders) holder.join();
}

// The rule itself, over waiting connections listed by descriptor (the oldest neither first nor
// last), the owner being 1000 and each other account allowed two waiting.
TEST(BridgeSlots, WhoseWaitingConnectionMakesRoom) {
    constexpr uid_t self = 1000;
    constexpr uid_t anna = 2000;
    constexpr uid_t ben = 3000;
    using Waiting = std::map<int, bridge::WaitingConnection>;
    const Waiting mixed = {{5, {self, 1}}, {6, {anna, 3}}, {7, {ben, 2}}, {8, {anna, 4}}};
    const struct {
        const char* what;
        Waiting waiting;
        std::optional<uid_t> newcomer;
        bool slotsFull;
        bridge::SlotChoice expected;
    } cases[] = {
        {"free slots", mixed, ben, false, {true, std::nullopt}},
        {"another account at its share closes its own oldest", mixed, anna, false, {true, 6}},
        {"the same with every slot taken", mixed, anna, true, {true, 6}},
        {"another account's newcomer takes another's oldest, not the owner's older one",
         mixed,
         ben,
         true,
         {true, 7}},
        {"an unreadable owner counts as another account", mixed, std::nullopt, true, {true, 7}},
        {"the owner's newcomer also takes another account's first", mixed, self, true, {true, 7}},
        {"only the owner's waiting: another account is refused",
         {{5, {self, 1}}, {6, {self, 2}}},
         anna,
         true,
         {}},
        {"only the owner's waiting: the owner's newest takes its oldest",
         {{5, {self, 2}}, {6, {self, 1}}},
         self,
         true,
         {true, 6}},
        {"one already closing is not chosen again",
         {{5, {self, 1}}, {6, {anna, 2, true}}, {7, {ben, 3}}},
         anna,
         true,
         {true, 7}},
        {"the owner has no share to keep to",
         {{5, {self, 1}}, {6, {self, 2}}, {7, {self, 3}}},
         self,
         false,
         {true, std::nullopt}},
        {"every slot in real work", {}, self, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::slotFor(c.waiting, c.newcomer, self, c.slotsFull, 2), c.expected) << c.what;
}

}  // namespace
}  // namespace daverost
