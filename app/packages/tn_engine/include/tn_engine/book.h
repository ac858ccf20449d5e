// The book run of a dataset on the native engine: implied volatility, model price and every named Greek
// of each row, recorded into one certificate.
#pragma once

#include <string>
#include <vector>

#include "tn_engine/engine.h"

namespace tn {

// Runs on the calling thread (a worker's): the recording, the last error and the certificate text are
// this thread's. Any failure after the recording started aborts it before the exception leaves.
BookResult computeBookNative(const Engine& engine, const std::vector<Quote>& rows, const std::string& label);

}  // namespace tn
