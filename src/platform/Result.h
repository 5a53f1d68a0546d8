#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace daverost::platform {

// What a blocking call that can fail gives back: its value, or the text that says why it failed
// (shown or logged by the caller). Replaces the optional with an out-parameter for the error.
template <typename T>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    static Result failure(std::string error) { return Result(Error{std::move(error)}); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Empty when the call succeeded.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).text;
    }

  private:
    struct Error {
        std::string text;
    };
    explicit Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, Error> state_;
};

}  // namespace daverost::platform
