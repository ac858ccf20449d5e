// The outcome of an identity-client future, for tables of cases: the value, or the failure's code, status
// and text.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http_double.h"
#include "tn_api/api_exception.h"
#include "tn_api/identity_client.h"

namespace tn::testing {

struct Failure {
  std::string code;
  int status = -1;
  std::string text;
};

template <class T>
struct Outcome {
  std::optional<T> value;
  std::optional<Failure> failure;
};

// On return either value or failure is set. The code "api" marks an ApiException, which has no
// code of its own here; an AuthException keeps its code. Other exception types pass through to the
// test.
template <class T>
Outcome<T> outcomeOf(QFuture<T> f) {
  EXPECT_TRUE(waitFor(f)) << "the future never finished";
  Outcome<T> o;
  try {
    o.value = f.result();
  } catch (const AuthException& e) {
    o.failure = Failure{e.code(), e.status(), e.what()};
  } catch (const ApiException& e) {
    o.failure = Failure{"api", e.status(), e.message()};
  }
  return o;
}

// The counterpart for futures without a value: nullopt means success. waitForFinished() is called
// to rethrow a stored exception, not only to wait.
inline std::optional<Failure> failureOf(QFuture<void> f) {
  EXPECT_TRUE(waitFor(f)) << "the future never finished";
  try {
    f.waitForFinished();
  } catch (const AuthException& e) {
    return Failure{e.code(), e.status(), e.what()};
  } catch (const ApiException& e) {
    return Failure{"api", e.status(), e.message()};
  }
  return std::nullopt;
}

}  // namespace tn::testing
