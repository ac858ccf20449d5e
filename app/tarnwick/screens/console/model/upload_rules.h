// The upload wizard's rules: the format guessed from a chosen file's name and first bytes, and the body of
// the upload request in its fixed key order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tn_core/json.h"

namespace tn::console {

// A format value ("" for the canonical columns) from the file name and the first 2048 bytes decoded.
std::string guessFormat(std::string_view name, std::string_view head);

struct UploadFields {
  std::string format;        // "" or a vendor value
  std::string output = "csv";
  bool surfaces = true;
  std::string treeSteps = "200";
  std::string rate, yields, prices;
};
// {"filename", "bytes", "output", "surfaces", "tree_steps"[, "vendor"][, "rate"][, "yields"][,
// "underlying_prices"]}. Throws std::runtime_error "yields: not valid JSON" / "underlying_prices: not valid
// JSON" when those texts do not decode.
Json uploadBody(const std::string& name, int64_t size, const UploadFields& fields);

}  // namespace tn::console
