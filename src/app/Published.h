#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace daverost {

// What a published property tells its owner on every assignment.
class ChangePublisher {
  public:
    virtual ~ChangePublisher() = default;
    virtual void publishChange() = 0;
};

// A published property: reading is plain; every assignment (of an equal value too) runs the
// property's observer, tells the owner (which coalesces the news into one signal per event-loop
// turn) and hands the new value to the property's subscribers.
template <typename T>
class Published {
  public:
    using Observer = std::function<void(const T&)>;

    // Starts with the value-initialised T (nothing, empty, false, 0).
    explicit Published(ChangePublisher* owner) : owner_(owner), value_() {}
    Published(ChangePublisher* owner, T initial, Observer didSet = {})
        : owner_(owner), value_(std::move(initial)), didSet_(std::move(didSet)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(T value) {
        value_ = std::move(value);
        published();
        return *this;
    }

    // An in-place change, published like an assignment.
    template <typename Change>
    void modify(Change&& change) {
        change(value_);
        published();
    }

    // Gets every new value, right after the assignment.
    void subscribe(Observer subscriber) { subscribers_.push_back(std::move(subscriber)); }

  private:
    void published() {
        if (didSet_) didSet_(value_);
        owner_->publishChange();
        for (const auto& subscriber : subscribers_) subscriber(value_);
    }

    ChangePublisher* owner_;
    T value_;
    Observer didSet_;
    std::vector<Observer> subscribers_;
};

}  // namespace daverost
