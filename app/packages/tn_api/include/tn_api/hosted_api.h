// What the hosted engine needs of the console: one call per hosted route.
#pragma once

#include <QFuture>
#include <optional>
#include <string>

#include "tn_core/json.h"

namespace tn {

class HostedApi {
 public:
  virtual ~HostedApi() = default;
  // "hosted/" + route; POST with a body, GET without. Fails with ApiException.
  virtual QFuture<Json> hosted(std::string route, std::optional<Json> body) = 0;
};

}  // namespace tn
