/*
 * Keeps callbacks in a map under rising tokens, so iteration follows registration, and calls those
 * whose name matches. One mutex guards the map and the counter.
 */
#include "platform/NotificationCenter.h"

#include <vector>

namespace daverost::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard guard(lock_);
    const Token token = nextToken_++;
    observers_.emplace(token, Entry{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard guard(lock_);
    observers_.erase(token);
}

void NotificationCenter::post(const std::string& name) {
    // Copied first, so an observer may add or remove observers.
    std::vector<Observer> matching;
    {
        std::lock_guard guard(lock_);
        for (const auto& [token, entry] : observers_) {
            if (entry.name == name) matching.push_back(entry.observer);
        }
    }
    // Runs unlocked; an observer removed since the copy is still called.
    for (const auto& observer : matching) observer();
}

}  // namespace daverost::platform
