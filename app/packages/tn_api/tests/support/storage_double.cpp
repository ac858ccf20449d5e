/*
 * Answers storage requests from one fallback handler, which reads the public maps and settings as
 * each request arrives, so a test can change them between calls. A redirect entry wins over a PUT
 * or a stored object, and a path with neither gives 404.
 */
#include "storage_double.h"

#include <gtest/gtest.h>

namespace tn::testing {

StorageDouble::StorageDouble() {
  http_.setFallback([this](const HttpRequest& r) {
    if (r.headers.count("authorization")) ADD_FAILURE() << "storage double: " << r.path << " carried authorization";
    if (r.headers.count("cookie")) ADD_FAILURE() << "storage double: " << r.path << " carried a cookie";
    // Keys leave the query out: "/up/1?sig=x" is stored and looked up as "/up/1".
    const std::string path = r.path.substr(0, r.path.find('?'));
    HttpResponse out;
    out.contentType = "application/octet-stream";
    out.delay = delay;
    if (auto it = redirects.find(path); it != redirects.end()) {
      out.status = 302;
      out.headers.emplace_back("Location", it->second);
      return out;
    }
    if (r.method == "PUT") {
      out.status = putStatus;
      if (putStatus < 300) objects[path] = r.body;
      return out;
    }
    if (auto it = objects.find(path); it != objects.end()) {
      out.body = it->second;
      return out;
    }
    out.status = 404;
    return out;
  });
}

QUrl StorageDouble::url(const std::string& path) const {
  return QUrl(http_.baseUrl().toString() + QString::fromStdString(path));
}

}  // namespace tn::testing
