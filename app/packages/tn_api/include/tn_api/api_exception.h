// The failure of a console call: status 0 for a transport failure, 401 signed out, 504 time-out, else
// the answer's HTTP status; the message is written for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace tn {

class ApiException : public std::runtime_error {
 public:
  ApiException(int status, std::string message)
      : std::runtime_error(message), status_(status), message_(std::move(message)) {}
  int status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  std::string message_;
};

}  // namespace tn
