#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace daverost::platform {

// Named notifications inside the application, without payload: a poster tells whoever
// observes the name that something may have changed. Observers run on the posting thread, in
// the order they were added; posters that want them on the main thread post from there.
class NotificationCenter {
  public:
    using Observer = std::function<void()>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name);

  private:
    struct Entry {
        std::string name;
        Observer observer;
    };
    std::mutex lock_;
    Token nextToken_ = 1;
    std::map<Token, Entry> observers_;
};

}  // namespace daverost::platform
