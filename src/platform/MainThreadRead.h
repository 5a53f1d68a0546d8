#pragma once

#include <future>
#include <memory>
#include <utility>

#include "platform/MainQueue.h"

namespace daverost::platform {

// Runs `read` on the main thread and returns its result to a background caller, which waits
// for it (on the main thread it simply runs). For short reads of main-thread state only: the
// main thread must never wait for the caller.
template <typename Read>
auto readOnMain(Read read) -> decltype(read()) {
    using Result = decltype(read());
    if (MainQueue::current().isMainThread()) return read();
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    MainQueue::current().post([promise, read = std::move(read)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            read();
            promise->set_value();
        } else {
            promise->set_value(read());
        }
    });
    return future.get();
}

}  // namespace daverost::platform
