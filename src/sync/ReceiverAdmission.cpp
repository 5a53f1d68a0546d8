#include "sync/ReceiverAdmission.h"

#include <algorithm>

namespace daverost::sync {

Admission admissionFor(const std::map<int, UnauthenticatedConnection>& unauthenticated,
                       const std::string& source, bool slotsFull, int maxPerSource) {
    const auto fromSource = std::count_if(unauthenticated.begin(), unauthenticated.end(),
                                          [&](const auto& entry) { return entry.second.source == source; });
    if (fromSource >= maxPerSource) return {};
    if (!slotsFull) return {true, std::nullopt};
    // Room is made only at the expense of a connection that has shown nothing yet.
    const auto oldest =
        std::min_element(unauthenticated.begin(), unauthenticated.end(),
                         [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    if (oldest == unauthenticated.end()) return {};
    return {true, oldest->first};
}

}  // namespace daverost::sync
