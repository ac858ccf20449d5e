// Writes a table through the console's CSV writer for the interop check (scripts/interop): cells with commas,
// quotes, line breaks and numbers, then prints the cells as JSON texts, as a CSV reader that keeps every column
// as text should give them back.
#include <fstream>
#include <iostream>

#include "screens/console/model/helpers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tn_console_csv_tool OUT.csv\n";
    return 2;
  }
  using tn::Json;
  const std::vector<std::string> columns = {"name", "note, with comma", "value", "flag"};
  const std::vector<std::vector<Json>> rows = {
      {"plain", "a \"quoted\" word", 1.0, true},
      {"comma, inside", "line one\nline two", 2.5, false},
      {"crlf", "first\r\nsecond", 1e21, 7},
      {" leading blank", "é ü — ∑", -0.0, Json()},
      {"\"starts quoted\"", "ends with quote\"", 1e-07, "x"},
  };
  std::ofstream(argv[1], std::ios::binary) << tn::console::toCsvText(columns, rows);
  // What each cell reads back as: the writer's text of it (an empty cell for none).
  Json want{{"columns", columns}, {"rows", Json::array()}};
  for (const auto& r : rows) {
    Json line = Json::array();
    for (const Json& v : r) {
      const std::string one = tn::console::toCsvText({"c"}, {{v}});  // "c\n<cell>\n"
      line.push_back(v.is_string() ? v.get<std::string>() : one.substr(2, one.size() - 3));
    }
    want["rows"].push_back(line);
  }
  std::cout << want.dump() << "\n";
  return 0;
}
