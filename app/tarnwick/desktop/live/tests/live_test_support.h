// What the broker client tests share: the outcome of a call, the query of a recorded request, raw answers.
#pragma once

#include <gtest/gtest.h>

#include <QFuture>
#include <QUrlQuery>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_double.h"

namespace tn::live {

using testing::HttpRequest;
using testing::HttpResponse;

// The sentence of the call's failure, which must be of the client's own error class.
template <class Error, class T>
std::string failureOf(const QFuture<T>& f) {
  EXPECT_TRUE(testing::waitFor(f, std::chrono::seconds(20)));
  try {
    (void)f.result();
  } catch (const Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not the client's error: ") + e.what();
  }
  return "no failure";
}

template <class T>
T valueOf(const QFuture<T>& f) {
  EXPECT_TRUE(testing::waitFor(f, std::chrono::seconds(20)));
  try {
    return f.result();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  return T{};
}

// The query of a recorded request: (key, value) pairs in order, decoded.
inline std::vector<std::pair<std::string, std::string>> queryOf(const HttpRequest& r) {
  const auto q = r.path.find('?');
  std::vector<std::pair<std::string, std::string>> out;
  if (q == std::string::npos) return out;
  const QUrlQuery query(QString::fromStdString(r.path.substr(q + 1)));
  for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
    out.emplace_back(k.toStdString(), v.toStdString());
  return out;
}
inline std::optional<std::string> param(const HttpRequest& r, std::string_view key) {
  for (const auto& [k, v] : queryOf(r))
    if (k == key) return v;
  return std::nullopt;
}

// An answer of exact bytes.
inline HttpResponse raw(int status, std::string body, std::chrono::milliseconds delay = {},
                 std::optional<std::size_t> closeAfter = {}, std::string type = "application/json") {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.delay = delay;
  r.closeAfterBytes = closeAfter;
  r.contentType = std::move(type);
  return r;
}

}  // namespace tn::live
