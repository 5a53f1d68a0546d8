/*
 * Checks the decision whether a new connection may wait for authentication, as a pure function of
 * the waiting connections, the newcomer's address, whether the slots are full, and the cap per
 * address. Each row of one table gives a situation and the expected answer, including which
 * descriptor is closed to make room. No sockets are opened; times are made-up points on the steady
 * clock.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "sync/ReceiverAdmission.h"
#include "sync/ReceiverServer.h"

namespace daverost::sync {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below. A failed row then reads "admitted, closing 9", for example.
void PrintTo(const Admission& admission, std::ostream* out) {
    *out << (admission.admitted ? "admitted" : "refused");
    if (admission.evicted) *out << ", closing " << *admission.evicted;
}

namespace {

using namespace std::chrono_literals;

// `connections` and `count` more from `source` on descriptors from `fromFd`, opened a second
// apart, all after those of the table's mixed list.
std::map<int, UnauthenticatedConnection> waiting(std::map<int, UnauthenticatedConnection> connections,
                                                 int fromFd, int count, const std::string& source) {
    const auto start = std::chrono::steady_clock::time_point(100s);
    // The map is a by-value copy, so `mixed` stays as it is for other rows. Descriptors from
    // `fromFd` on must not be in it already, or their entries would be replaced.
    for (int i = 0; i < count; ++i) connections[fromFd + i] = {source, start + std::chrono::seconds(i)};
    return connections;
}

TEST(ReceiverAdmission, AnAddressGetsAFewWaitingSlotsAndTheOldestMakesRoom) {
    constexpr int cap = ReceiverServer::maxUnauthenticatedPerSource;
    const auto t = [](int seconds) {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds));
    };
    // Listed by descriptor, the oldest neither first nor last.
    const std::map<int, UnauthenticatedConnection> mixed = {
        {5, {"10.0.0.7", t(30)}}, {9, {"10.0.0.8", t(10)}}, {12, {"10.0.0.7", t(20)}}};
    // The address cap comes before eviction: in the last row descriptor 9 could make room, yet the
    // newcomer is refused. With full slots and nothing waiting there is nothing to close, so that
    // is a refusal too.
    const struct {
        const char* what;
        std::map<int, UnauthenticatedConnection> unauthenticated;
        std::string source;
        bool slotsFull;
        Admission expected;
    } cases[] = {
        {"nothing waiting", {}, "10.0.0.7", false, {true, std::nullopt}},
        {"the address's last waiting slot",
         waiting({}, 10, cap - 1, "10.0.0.7"),
         "10.0.0.7",
         false,
         {true, std::nullopt}},
        {"one more than the address may hold", waiting({}, 10, cap, "10.0.0.7"), "10.0.0.7", false, {}},
        {"another address beside a full one",
         waiting({}, 10, cap, "10.0.0.7"),
         "10.0.0.8",
         false,
         {true, std::nullopt}},
        {"slots full: the oldest waiting one goes", mixed, "10.0.0.9", true, {true, 9}},
        {"slots full, the newcomer's address holds the oldest", mixed, "10.0.0.8", true, {true, 9}},
        {"slots full of real work", {}, "10.0.0.7", true, {}},
        {"slots full and the address at its cap", waiting(mixed, 20, cap, "10.0.0.9"), "10.0.0.9", true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(admissionFor(c.unauthenticated, c.source, c.slotsFull, cap), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace daverost::sync
