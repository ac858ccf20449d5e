// Decoding one large JSON text on several threads. Most of a large answer is one long list of maps (a
// console reply's jobs, events or users): the list is cut between two maps into pieces, which are read and
// built apart and then joined. A cut is a guess that the reading of the pieces checks: when a piece, or the
// text around the list, does not read, there is no value here and the caller reads the text whole, so any
// value given is the one the whole reading gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tn_core/json.h"

namespace tn {

struct PieceSplit {
  std::size_t pieceBytes = 256 << 10;  // the length after which a piece ends at the next cut
  int threads = 0;                     // 0: threadBudget(), at most 8
};

// The value of `text`, nested at most maxDepth deep; none when the text holds no long list of maps, a cut
// fell inside a map or a string, or anything does not read. Safe from any thread, concurrently: it runs on
// the caller and on up to threads - 1 threads of its own.
std::optional<Json> decodeInPieces(std::string_view text, int maxDepth, const PieceSplit& split = {});

}  // namespace tn
