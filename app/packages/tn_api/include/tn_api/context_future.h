// Continuations that run on a QObject's thread and are dropped once that object is gone, their future
// then cancelled. `future | tn::then(ctx, fn)`, `| tn::onFailed(ctx, handler)` and
// `| tn::onCanceled(ctx, handler)` take the arguments of QFuture's members of the same names and give the
// same future; `| tn::unwrap()` goes between them where QFuture's unwrap() would.
//
// Why not QFuture's own members with a context: Qt 6.4 reads the context from the thread that finishes the
// future and posts to it from there, so a context being destroyed on its own thread at that moment is used
// after it is freed; and a second continuation of the same future silently replaces the first.
//
// Call on the context's thread. The continuation always runs on a later turn of the context's event loop,
// also when the future has finished already (Qt's own runs that one at once): a caller that attaches a
// continuation and then goes on building what the continuation touches (a widget in its constructor, a
// state set after the call) is never overtaken by it.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tn {

namespace context_future {

// The exception a finished future holds, if any (Qt rethrows it from waitForFinished).
template <class T>
std::exception_ptr failureOf(QFuture<T> f) {
  try {
    f.waitForFinished();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

template <class T>
void giveResults(QFuture<T>& from, QPromise<T>& to) {
  if constexpr (!std::is_void_v<T>) {
    if constexpr (std::is_copy_constructible_v<T>) {
      for (const T& v : from.results()) to.addResult(v);
    } else if (from.resultCount() > 0) {
      to.addResult(from.takeResult());
    }
  }
}

// A finished future's outcome passed on unchanged: its exception, its cancellation, or its results.
template <class T>
void passOn(QFuture<T>& from, QPromise<T>& to) {
  if (std::exception_ptr e = failureOf(from)) {
    to.setException(e);
  } else if (from.isCanceled()) {
    to.future().cancel();
  } else {
    giveResults(from, to);
  }
}

template <class T, class Call>
void fulfil(QPromise<T>& promise, Call&& call) {
  try {
    if constexpr (std::is_void_v<T>) {
      std::invoke(std::forward<Call>(call));
    } else {
      promise.addResult(std::invoke(std::forward<Call>(call)));
    }
  } catch (...) {
    promise.setException(std::current_exception());
  }
}

// The first parameter of a handler (void when it takes none), as QFuture's onFailed reads it.
template <class M>
struct FirstParameter;
template <class C, class R>
struct FirstParameter<R (C::*)()> {
  using type = void;
};
template <class C, class R>
struct FirstParameter<R (C::*)() const> {
  using type = void;
};
template <class C, class R, class A, class... Rest>
struct FirstParameter<R (C::*)(A, Rest...)> {
  using type = std::decay_t<A>;
};
template <class C, class R, class A, class... Rest>
struct FirstParameter<R (C::*)(A, Rest...) const> {
  using type = std::decay_t<A>;
};
template <class F>
using FirstParameterOf = typename FirstParameter<decltype(&F::operator())>::type;

// Whether a continuation takes the future itself. Read from its declared parameter, as Qt does: a result type
// may be constructible from the future (a JSON value takes any range, and a future is one).
template <class F, class T>
constexpr bool takesFuture() {
  if constexpr (requires { &F::operator(); }) {
    return std::is_same_v<FirstParameterOf<F>, QFuture<T>>;
  } else {
    return std::is_invocable_v<F&, QFuture<T>> && !std::is_invocable_v<F&, T>;
  }
}

// Runs `step(parent, promise)` on the context's thread once `parent` has finished, then finishes the promise.
// The hop goes through a QFutureWatcher owned by the context, one per continuation, so several continuations
// of one shared future all run (a future holds one continuation of Qt's own: attaching another replaces it).
template <class R, class T, class Step>
QFuture<R> onContext(QFuture<T> parent, QObject* context, Step step) {
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> out = promise->future();
  promise->start();
  if (!context) {
    out.cancel();
    promise->finish();
    return out;
  }
  Q_ASSERT(context->thread() == QThread::currentThread());
  auto run = [promise, step = std::move(step)](QFuture<T> done) mutable {
    step(done, *promise);
    promise->finish();
  };
  if (parent.isFinished()) {
    // Destroying the context first drops the queued call and its closure; the promise, unfinished, cancels
    // `out`, as below.
    QMetaObject::invokeMethod(
        context, [run = std::move(run), parent = std::move(parent)]() mutable { run(std::move(parent)); },
        Qt::QueuedConnection);
    return out;
  }
  // Destroying the context destroys the watcher, which detaches from the future under the future's lock and
  // drops what a worker already posted to it; the closure goes with it and its promise, unfinished, cancels
  // `out`.
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(
      watcher, &QFutureWatcherBase::finished, watcher,
      [watcher, run = std::move(run)]() mutable {
        watcher->deleteLater();  // first: the continuation may destroy the context, and the watcher with it
        run(watcher->future());
      },
      Qt::SingleShotConnection);
  watcher->setFuture(std::move(parent));
  return out;
}

template <class F>
struct Then {
  QObject* context;
  F fn;
};
template <class F>
struct OnFailed {
  QObject* context;
  F handler;
};
template <class F>
struct OnCanceled {
  QObject* context;
  F handler;
};

template <class T, class F>
auto operator|(QFuture<T> parent, Then<F> then) {
  if constexpr (takesFuture<F, T>()) {
    using R = std::invoke_result_t<F&, QFuture<T>>;
    return onContext<R>(std::move(parent), then.context,
                        [fn = std::move(then.fn)](QFuture<T>& done, QPromise<R>& promise) mutable {
                          if (!failureOf(done) && done.isCanceled()) return promise.future().cancel();
                          fulfil(promise, [&] { return fn(done); });
                        });
  } else if constexpr (std::is_void_v<T>) {
    static_assert(std::is_invocable_v<F&>, "a continuation of QFuture<void> takes nothing or the future");
    using R = std::invoke_result_t<F&>;
    return onContext<R>(std::move(parent), then.context,
                        [fn = std::move(then.fn)](QFuture<T>& done, QPromise<R>& promise) mutable {
                          if (std::exception_ptr e = failureOf(done)) return promise.setException(e);
                          if (done.isCanceled()) return promise.future().cancel();
                          fulfil(promise, [&] { return fn(); });
                        });
  } else {
    static_assert(std::is_invocable_v<F&, T>, "a continuation takes the future's result or the future");
    using R = std::invoke_result_t<F&, T>;
    return onContext<R>(
        std::move(parent), then.context,
        [fn = std::move(then.fn)](QFuture<T>& done, QPromise<R>& promise) mutable {
          if (std::exception_ptr e = failureOf(done)) return promise.setException(e);
          if (done.isCanceled()) return promise.future().cancel();
          if constexpr (std::is_copy_constructible_v<T> && std::is_invocable_v<F&, const T&>) {
            // The result where the future keeps it, not a copy: a decoded reply or a job list
            // may be large, and every continuation of a shared load would copy it.
            if (done.resultCount() > 0) return fulfil(promise, [&] { return fn(*done.constBegin()); });
            fulfil(promise, [&] { return fn(done.result()); });
          } else if constexpr (std::is_copy_constructible_v<T>) {
            fulfil(promise, [&] { return fn(done.result()); });
          } else {
            fulfil(promise, [&] { return fn(done.takeResult()); });
          }
        });
  }
}

template <class T, class F>
QFuture<T> operator|(QFuture<T> parent, OnFailed<F> on) {
  using Caught = FirstParameterOf<F>;
  return onContext<T>(std::move(parent), on.context,
                      [handler = std::move(on.handler)](QFuture<T>& done, QPromise<T>& promise) mutable {
                        std::exception_ptr e = failureOf(done);
                        if (!e) return passOn(done, promise);
                        // The handler runs inside the catch, as Qt's does: it may read
                        // std::current_exception().
                        if constexpr (std::is_void_v<Caught>) {
                          try {
                            std::rethrow_exception(e);
                          } catch (...) {
                            fulfil(promise, [&] { return handler(); });
                          }
                        } else {
                          try {
                            std::rethrow_exception(e);
                          } catch (const Caught& caught) {
                            fulfil(promise, [&] { return handler(caught); });
                          } catch (...) {
                            promise.setException(std::current_exception());
                          }
                        }
                      });
}

template <class T, class F>
QFuture<T> operator|(QFuture<T> parent, OnCanceled<F> on) {
  return onContext<T>(std::move(parent), on.context,
                      [handler = std::move(on.handler)](QFuture<T>& done, QPromise<T>& promise) mutable {
                        if (failureOf(done) || !done.isCanceled()) return passOn(done, promise);
                        fulfil(promise, [&] { return handler(); });
                      });
}

struct Unwrap {};

template <class T>
QFuture<T> operator|(QFuture<QFuture<T>> nested, Unwrap) {
  return nested.unwrap();
}

}  // namespace context_future

// `| tn::unwrap()` in a chain is QFuture's unwrap(): the future a continuation returned, flattened.
inline context_future::Unwrap unwrap() {
  return {};
}

template <class F>
context_future::Then<std::decay_t<F>> then(QObject* context, F&& fn) {
  return {context, std::forward<F>(fn)};
}
template <class F>
context_future::OnFailed<std::decay_t<F>> onFailed(QObject* context, F&& handler) {
  return {context, std::forward<F>(handler)};
}
template <class F>
context_future::OnCanceled<std::decay_t<F>> onCanceled(QObject* context, F&& handler) {
  return {context, std::forward<F>(handler)};
}

}  // namespace tn
