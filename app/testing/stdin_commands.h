// The commands a loopback test program reads on standard input, one a line: the handler gets every complete
// line, also several that came in one read (a script writes its commands one after another). At the end of
// the input the program goes on serving.
#pragma once

#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tn::testing {

inline void readCommands(QSocketNotifier& input, std::function<void(const std::string&)> onLine) {
  auto pending = std::make_shared<std::string>();
  QObject::connect(&input, &QSocketNotifier::activated, [&input, pending, onLine = std::move(onLine)] {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending->append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending->find('\n')) != std::string::npos;) {
      const std::string line = pending->substr(0, nl);
      pending->erase(0, nl + 1);
      onLine(line);
    }
  });
}

}  // namespace tn::testing
