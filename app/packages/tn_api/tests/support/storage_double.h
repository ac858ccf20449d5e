// Object storage for tests, on loopback: PUT and GET of opaque addresses, redirects set by the test, and a
// failure of the running test whenever a request carries "authorization" or a cookie.
#pragma once

#include <map>
#include <string>

#include "http_double.h"

namespace tn::testing {

class StorageDouble {
 public:
  StorageDouble();

  HttpDouble& http() { return http_; }
  QUrl url(const std::string& path) const;  // base + path (with its query)

  std::map<std::string, std::string> objects;  // path (without query) → bytes
  std::map<std::string, std::string> redirects;  // path → absolute address of the next hop
  int putStatus = 200;
  std::chrono::milliseconds delay{0};

 private:
  HttpDouble http_;
};

}  // namespace tn::testing
