// The request bench's rules without widgets: reading the edited request text, the request id, the signed
// digest and run facts of an answer, the cURL and JSON views, and pouring CSV columns into a request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "screens/console/model/helpers.h"
#include "tn_core/json.h"

namespace tn::console {

// The request as a JSON object; throws std::runtime_error "The request is not valid JSON: …".
Json parseRequestText(std::string_view text);
// "req-" + the first 20 lower-case hex digits of SHA-256 over the compact JSON of the request as sent.
std::string requestId(const Json& request);
// The answer's signed digest: "result_digest", else "result_sha256", else ""; none without a certificate
// object (or with an empty one).
std::optional<std::string> certDigest(const Json& answer);
// The answer's "version" as text (a non-text value in its text form); none when absent or null.
std::optional<std::string> answerVersion(const Json& answer);
// The Result panel's subtitle after a run: the answer's "n", " inputs · " and the time HH:MM:SS.
std::string runStatus(const Json& answer, int hour, int minute, int second);

// The compact text of the request text: the decoded value re-encoded without blanks, else the raw text.
std::string compactRequest(std::string_view text);
// The JSON view: the decoded value indented by two, else the raw text.
std::string jsonView(std::string_view text);
// The beginning of jsonView(text): all of it when it is at most `limit` bytes, else its first `limit` bytes
// and the rest of the code point they end in, with the whole view's length in UTF-16 units. The view is
// written once and kept only up to the limit.
struct ViewHead {
  std::string text;
  std::size_t wholeUtf16 = 0;
  bool cut = false;
};
ViewHead jsonViewHead(std::string_view text, std::size_t limit);
// The cURL view of a compact body: inline up to 1,200 code points, else from request.json. The URL is
// single-quoted unless base is a plain address.
std::string curlText(std::string_view base, std::string_view route, std::string_view compact);

// The request text with csvKey (dotted) set to the columns of the CSV, written back indented by one; throws
// std::runtime_error with the text to show. rows receives the number of data rows.
std::string pourCsvColumns(std::string_view requestText, const CsvText& csv, const std::string& csvKey,
                           std::size_t& rows);

}  // namespace tn::console
