// The receiver's chunked-body reader: the same body fed in pieces of one size and whole must
// give the same data and the same ending, since the reader streams chunk data as it arrives.
//
// Input: the first byte picks the piece size (1 to 255 bytes, 0 for a single piece); the rest is
// the body in chunked coding.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "InputPieces.h"
#include "sync/ChunkedBodyReader.h"

using namespace daverost;
using namespace daverost::sync;

namespace {

struct Result {
    ChunkedOutcome outcome;
    std::string data;
};

Result decode(const Bytes& input, std::size_t pieceSize) {
    fuzz::InputPieces pieces(input, pieceSize);
    Result result;
    ChunkedBodyReader reader(
        {}, [&] { return pieces.next(); },
        [&](const std::uint8_t* data, std::size_t size) {
            if (size == 0 || size > input.size()) abort();
            result.data.append(reinterpret_cast<const char*>(data), size);
            return true;
        });
    result.outcome = reader.run();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = data[0] == 0 ? size : data[0];
    const Bytes input(data + 1, data + size);
    const Result pieces = decode(input, pieceSize);
    const Result whole = decode(input, input.size() + 1);
    if (pieces.outcome != whole.outcome) abort();
    // Data handed on before an early end is the same too: only complete decisions are acted on.
    if (pieces.data != whole.data) abort();
    if (pieces.data.size() > input.size()) abort();
    if (pieces.outcome == ChunkedOutcome::cancelled || pieces.outcome == ChunkedOutcome::writeFailed) abort();
    return 0;
}
