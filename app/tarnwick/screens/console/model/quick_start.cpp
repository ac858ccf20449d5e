/*
 * Writes the sample curl commands and decides whether the endpoint may stand in them unquoted.
 * quickStart asks plainEndpoint once and hands the verdict to shellWord for both addresses; the
 * verdict still holds after the join, as the added paths consist of plain characters.
 */
#include "quick_start.h"

#include <regex>

namespace tn::console {

namespace {
// One shell word: as given when plain, else between single quotes with each quote as '\''.
std::string shellWord(const std::string& word, bool plain) {
  if (plain) return word;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: a'b becomes 'a'\''b'.
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}
}  // namespace

bool plainEndpoint(std::string_view endpoint) {
  static const std::regex secure(R"(^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~%/-]*)?$)");
  static const std::regex loopback(
      R"(^http://(localhost|127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3})(:[0-9]{1,5})?(/[A-Za-z0-9._~%/-]*)?$)");
  const std::string e(endpoint);
  return std::regex_match(e, secure) || std::regex_match(e, loopback);
}

std::string quickStart(std::string_view endpoint) {
  const std::string e(endpoint);
  const bool plain = plainEndpoint(e);
  std::string t;
  t += "curl -s " + shellWord(e + "/v1/greeks/named", plain) + " \\\n";
  // $TN_KEY stays a variable inside double quotes: the shell fills it in when the command runs,
  // and the text never holds a key.
  t += "  -H \"x-api-key: $TN_KEY\" -H \"content-type: application/json\" \\\n";
  t += "  -d '{\"S\":[100],\"K\":[105],\"T\":[0.25],\"r\":[0.04],\"q\":[0.01],\n";
  t += "       \"sigma\":[0.22],\"kind\":[0]}'\n";
  t += "\n";
  t += "# batch: create a job, PUT the file, poll\n";
  t += "curl -s " + shellWord(e + "/v1/jobs", plain) + " -H \"x-api-key: $TN_KEY\" \\\n";
  t += "  -d '{\"filename\":\"quotes.csv\",\"output\":\"parquet\"}'";
  return t;
}

}  // namespace tn::console
