#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace daverost {

// Rewrites a listing as it flows, piece by piece: every "<D:href>/" becomes "<D:href>" + prefix +
// "/", also when the tag is split across pieces, while the text is checked as UTF-8. Only the
// few bytes that may continue in the next piece are held back, so memory stays flat whatever
// the listing's size.
class PropfindRewriter {
  public:
    explicit PropfindRewriter(std::string prefix);

    // Appends the rewritten piece to `out`. False, with nothing appended, once the text is not
    // valid UTF-8; it stays so.
    bool feed(const std::uint8_t* data, std::size_t size, std::string& out);
    // The end of the listing: appends the bytes held back. False when the text is not valid
    // UTF-8 (it ends inside a character's sequence).
    bool finish(std::string& out);

  private:
    std::string prefix_;
    std::string held_;  // the end of the last piece: maybe a split tag or character
    bool invalid_ = false;
};

}  // namespace daverost
