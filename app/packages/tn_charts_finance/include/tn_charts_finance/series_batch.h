// A batch over a whole series run on a worker for its owner (a study, the Heikin-Ashi bars of a chart): its
// start is put off to a later turn of the event loop, its work runs on the global pool, and its answer comes
// back to the UI thread. Either step reaches the owner only while the owner lives, and only for the series it
// was begun for; when the series has moved on, the owner's `again` runs instead. UI thread, but for the work.
#pragma once

#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "tn_charts_finance/ui_thread.h"

namespace tn {

class SeriesBatch {
 public:
  // What identifies a series: its generation (counts loads and clears) and its bar count.
  struct Key {
    int64_t generation = -1, count = 0;
    bool operator==(const Key&) const = default;
  };
  SeriesBatch(std::function<Key()> current, std::function<void()> again)
      : current_(std::move(current)), again_(std::move(again)) {}

  bool running() const { return running_; }

  // A batch for the series as it is now; start runs on a later turn of the event loop.
  void begin(std::function<void()> start) {
    running_ = true;
    key_ = current_();
    postToUiThread([alive = std::weak_ptr<int>(alive_), self = this, start = std::move(start)] {
      if (!alive.expired()) self->settle(self->key_, start, false);
    });
  }

  // From start: work on a worker, then answer with its result here.
  template <class R>
  void run(std::function<R()> work, std::function<void(R&)> answer) {
    QThreadPool::globalInstance()->start([work = std::move(work), answer = std::move(answer),
                                          alive = std::weak_ptr<int>(alive_), key = key_, self = this] {
      auto result = std::make_shared<R>(work());
      postToUiThread([alive, key, self, answer, result] {
        if (!alive.expired())
          self->settle(
              key, [&] { answer(*result); }, true);
      });
    });
  }

 private:
  // Runs step for the series of key if that is still the series, else again; the answer ends the batch.
  void settle(Key key, const std::function<void()>& step, bool answer) {
    if (!(current_() == key)) {
      running_ = false;
      again_();
      return;
    }
    if (answer) running_ = false;
    step();
  }

  std::function<Key()> current_;
  std::function<void()> again_;
  bool running_ = false;
  Key key_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tn
