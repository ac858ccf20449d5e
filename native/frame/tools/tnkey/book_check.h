// The arrays of a desk book run, rebuilt from the job's exported results and compared with the SHA-256
// digests its certificate recorded. The desk's book run (the App's computeBookNative) makes four kinds of
// call, which this file mirrors: the implied volatilities of the European rows and of the American rows,
// each in file order, then the named Greeks of the rows of each style that solved. A call of another
// function is listed as not checked.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results_table.h"

namespace tn::keytool {

struct ArrayCheck {
  std::int64_t seq = 0;
  std::string function, array;
  bool output = false;
  enum class Result { match, differs, missing } result = Result::differs;
  std::string detail;  // why, when it does not match
};

struct BookCheck {
  std::vector<ArrayCheck> arrays;
  std::vector<std::string> unchecked;  // "<seq> <function>" of calls a book run does not make
  // Every array of every call rebuilt and equal to its digest.
  bool allMatch() const;
};

// certificate: the parsed certificate body. Throws std::runtime_error when the table lacks a column the
// rows are told apart by (style, right, iv).
BookCheck checkBookArrays(const nlohmann::json& certificate, const ResultsTable& table);

}  // namespace tn::keytool
