// Seed inputs of the fuzz targets (no dependencies, so the corpus writer links nothing else).
#include <string>
#include <vector>

#include "fuzz_bodies.h"

namespace tn::fuzz {

// Any name other than "csv", "iso" or "osi" gets the JSON seeds, so a mistyped target does not
// return an empty list.
std::vector<std::string> seeds(const std::string& target) {
  if (target == "csv") {
    // Each text covers another dialect: plain columns with empty cells, prices as large integers
    // with the largest int64 as a bid, semicolons with CRLF, a byte order mark with quoted
    // thousands and text after a closing quote, and JSON objects inside quoted cells.
    return {
        "underlying,expiry,contract,type,style,K,S,T,r,q,price,bid,ask,oi\n"
        "SPY,2026-12-18,SPY261218C00600000,call,american,600,600,0.05,0.04,0.01,12.5,12.4,12.6,100\n"
        "SPY,2026-12-18,SPY261218P00600000,put,european,600,600,,0.04,,12.5,12.4,12.6,-1\n",
        "ts_recv,bid_px_00,ask_px_00,symbol\n2026-12-01T20:45:00.000000000Z,1000000000,1100000000,SPY   "
        "261218C00600000\n1764621900000000000,9223372036854775807,1100000000,SPY   261218P00600000\n",
        "symbol;expiration;strike;right;timestamp;bid;ask\r\nQQQ;2026-12-18;520;C;2026-12-01T20:45:00;1;"
        "2\r\n",
        "\xEF\xBB\xBF\"Strike\",\"Type\",\"Bid\",\"Ask\",\"Expiration\",\"Underlying Price\"\n"
        "\"1,000\",\"Call\",1,2,12/18/2026,5\n\"5\"x,put,\"1\"\"\",2,20261218,\n",
        "details,last_quote\n\"{\"\"strike_price\"\":5,\"\"contract_type\"\":\"\"call\"\","
        "\"\"expiration_date\"\":\"\"2026-12-18\"\"}\",\"{\"\"bid\"\":1,\"\"ask\"\":2}\"\n",
    };
  }
  if (target == "iso") {
    // Accepted and rejected texts are mixed, so mutation starts on both sides of the rules. The
    // one in year 9999 leaves the four-digit years once its offset is applied; the last three are
    // for normaliseDate.
    return {"2026-03-07",
            "2026-03-07T14:05:09.123456789+05:30",
            "2026-02-29",
            "2026-12-01 20:45Z",
            "  2026-12-01t20:45:00-0500 ",
            "2026-12-01T24:00",
            "9999-12-31T23:59:59.999999-23:59",
            "20261218",
            "12/18/2026",
            "2026/12/18"};
  }
  if (target == "osi") {
    // Three symbols parse, with blanks, a tab or lower case; the others fail on a prefix, a root
    // of seven letters and month 13.
    return {"SPY261218C00600000",     " brk.b 261218p00012500 ", "O:SPY261218C00600000",
            "ABCDEFG261218C00600000", "SPY   261318C00600000",   "X\t991231C99999999"};
  }
  // The fields hold awkward types: numbers as text, null names, a negative count, and "1e999",
  // which is too large for a double.
  return {
      R"({"role":"admin","user":{"email":"a@b","sub":7},"firm":{"internal":true,"demo":"true"}})",
      R"({"jobs":[{"job_id":"j-1-abc","status":"running","created":"2026-11-30T00:00:00Z","report":{"rows":"5","n":3}}]})",
      R"({"keys":[{"key_id":1,"expires":1.7e12},{"name":null,"expires":"x"}],"events":[{"detail":{"a":[1],"text":"t"}}]})",
      R"({"days":[{"requests":"12.9","quotes":-3.5,"compute_ms":"1e999"}],"limits":{"limits":{},"cost_cap_usd":"7"}})",
      R"([1,"2",null,true,{"api":{"ok":1,"latency_ms":"3.5"},"connections":[{"conn_id":null,"id":4}]}])",
  };
}

}  // namespace tn::fuzz
