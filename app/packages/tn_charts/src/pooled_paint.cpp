#include "tn_charts/pooled_paint.h"

#include <QPaintDevice>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <exception>

namespace tn::detail {

void pooledPaint(QPainter& p, const std::function<void()>& paint) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const bool image = p.device() != nullptr && p.device()->devType() == QInternal::Image;
  if (!image || pool == nullptr || pool->contains(QThread::currentThread())) return paint();
  // A reserved thread runs at once, whatever else the pool is doing and however few threads it may have (one
  // on a process pinned to a core): the paint never queues behind other work.
  QSemaphore done;
  std::exception_ptr failure;
  pool->reserveThread();
  pool->startOnReservedThread([&] {
    try {
      paint();
    } catch (...) {
      failure = std::current_exception();
    }
    done.release();
  });
  done.acquire();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tn::detail
