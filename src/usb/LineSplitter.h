#pragma once

#include <string>
#include <string_view>

namespace daverost {

// Splits a window tool's output into lines; a line without its end yet waits for the next
// chunk, so a display id cut between two reads is still found.
class LineSplitter {
  public:
    template <typename Handle>
    void feed(std::string_view chunk, Handle&& handle) {
        buffer_.append(chunk);
        std::size_t start = 0;
        for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
            handle(std::string_view(buffer_).substr(start, end - start));
        }
        buffer_.erase(0, start);
        if (buffer_.size() > maxPending) buffer_.clear();  // a runaway line carries nothing we want
    }

  private:
    static constexpr std::size_t maxPending = 64 * 1024;
    std::string buffer_;
};

}  // namespace daverost
