#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/Bytes.h"

namespace daverost::fuzz {

// Hands out a fuzz input in pieces of a given size, as a socket would deliver it, so readers are
// checked at every split.
class InputPieces {
  public:
    InputPieces(const Bytes& input, std::size_t pieceSize) : input_(input), pieceSize_(pieceSize) {}

    std::optional<Bytes> next() {
        if (at_ >= input_.size()) return std::nullopt;
        const std::size_t n = std::min(pieceSize_, input_.size() - at_);
        Bytes piece(input_.begin() + static_cast<std::ptrdiff_t>(at_),
                    input_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return piece;
    }
    std::size_t consumed() const { return at_; }

  private:
    const Bytes& input_;
    std::size_t pieceSize_;
    std::size_t at_ = 0;
};

}  // namespace daverost::fuzz
