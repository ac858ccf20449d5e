// Continuations on a context object: the outcomes QFuture's own members give (results, exceptions,
// cancellation, handlers), where and when they run, several continuations of one shared future, and a context
// destroyed while a worker finishes its futures, which must neither run the continuation nor touch the freed
// object.
#include "tn_api/context_future.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_double.h"
#include "tn_core/json.h"

namespace tn {
namespace {

using testing::waitFor;

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class T>
QFuture<T> failed(std::exception_ptr e) {
  QPromise<T> p;
  p.start();
  p.setException(e);
  p.finish();
  return p.future();
}

template <class T>
QFuture<T> canceled() {
  QPromise<T> p;
  p.start();
  p.future().cancel();
  p.finish();
  return p.future();
}

// The outcome once the continuation has had its turn of the event loop.
template <class T>
QFuture<T> settled(QFuture<T> f) {
  EXPECT_TRUE(waitFor(f));
  return f;
}

std::string failureText(QFuture<int> f) {
  try {
    settled(f).waitForFinished();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ContextFuture, ContinuationsGiveWhatQtsMembersGive) {
  QObject context;
  const auto oops = std::make_exception_ptr(Refused("refused"));
  int ran = 0;

  // The result, the future itself, and nothing for a void future.
  QFuture<int> value = QtFuture::makeReadyFuture(20) | tn::then(&context, [](int v) { return v + 1; });
  QFuture<int> whole =
      QtFuture::makeReadyFuture(3) | tn::then(&context, [](QFuture<int> f) { return f.result(); });
  QFuture<void> none = QtFuture::makeReadyFuture() | tn::then(&context, [&] { ++ran; });
  EXPECT_EQ(settled(value).result(), 21);
  EXPECT_EQ(settled(whole).result(), 3);
  EXPECT_TRUE(settled(none).isFinished());
  EXPECT_EQ(ran, 1);

  // A JSON value can be made from any range, a future included: the declared parameter decides, as with Qt's.
  const Json answer = Json::parse(R"({"modules":[1]})");
  Json got;
  settled(QtFuture::makeReadyFuture(answer) | tn::then(&context, [&](const Json& a) { got = a; }));
  EXPECT_EQ(got, answer);

  // A failed or canceled parent skips a continuation that takes the result; one taking the future sees it.
  QFuture<int> skipped = failed<int>(oops) | tn::then(&context, [&](int) { return ++ran; });
  QFuture<int> skippedCancel = canceled<int>() | tn::then(&context, [&](int) { return ++ran; });
  QFuture<void> skippedVoid = failed<void>(oops) | tn::then(&context, [&] { ++ran; });
  QFuture<bool> seen = failed<int>(oops) | tn::then(&context, [](QFuture<int> f) { return f.isCanceled(); });
  EXPECT_EQ(failureText(skipped), "refused");
  EXPECT_TRUE(settled(skippedCancel).isCanceled());
  EXPECT_THROW(settled(skippedVoid).waitForFinished(), Refused);
  EXPECT_TRUE(settled(seen).result());
  EXPECT_EQ(ran, 1);

  // A continuation that throws fails its future; one that returns a future can be unwrapped.
  QFuture<int> thrown =
      QtFuture::makeReadyFuture(1) | tn::then(&context, [](int) -> int { throw Refused("late"); });
  EXPECT_EQ(failureText(thrown), "late");
  QFuture<int> nested = QtFuture::makeReadyFuture(4) |
                        tn::then(&context, [](int v) { return QtFuture::makeReadyFuture(v * 10); }) |
                        tn::unwrap();
  ASSERT_TRUE(waitFor(nested));
  EXPECT_EQ(nested.result(), 40);
}

TEST(ContextFuture, HandlersCatchWhatTheyNameAndPassTheRestOn) {
  QObject context;
  const auto refused = std::make_exception_ptr(Refused("refused"));
  const auto other = std::make_exception_ptr(std::logic_error("other"));

  EXPECT_EQ(settled(failed<int>(refused) | tn::onFailed(&context, [](const Refused&) { return 7; })).result(),
            7);
  EXPECT_EQ(failureText(failed<int>(other) | tn::onFailed(&context, [](const Refused&) { return 7; })),
            "other");
  EXPECT_EQ(settled(failed<int>(other) | tn::onFailed(&context, [] { return 8; })).result(), 8);
  EXPECT_EQ(settled(QtFuture::makeReadyFuture(5) | tn::onFailed(&context, [] { return 8; })).result(), 5);
  EXPECT_TRUE(settled(canceled<int>() | tn::onFailed(&context, [] { return 8; })).isCanceled());
  EXPECT_EQ(failureText(failed<int>(refused) | tn::onFailed(&context,
                                                            [](const std::exception& e) -> int {
                                                              throw std::runtime_error(
                                                                  std::string("again: ") + e.what());
                                                            })),
            "again: refused");

  // A handler that takes nothing still sees the exception through std::current_exception(), as with Qt's.
  std::string rethrown;
  settled(failed<int>(refused) | tn::onFailed(&context, [&] {
            try {
              std::rethrow_exception(std::current_exception());
            } catch (const std::exception& e) {
              rethrown = e.what();
            }
            return 0;
          }));
  EXPECT_EQ(rethrown, "refused");

  EXPECT_EQ(settled(canceled<int>() | tn::onCanceled(&context, [] { return 9; })).result(), 9);
  EXPECT_EQ(failureText(failed<int>(refused) | tn::onCanceled(&context, [] { return 9; })), "refused");
  EXPECT_EQ(settled(QtFuture::makeReadyFuture(6) | tn::onCanceled(&context, [] { return 9; })).result(), 6);

  // A chain the way screens write it: a failure skips the continuation and reaches the handler.
  std::string shown;
  QFuture<void> chain = failed<int>(refused) | tn::then(&context, [&](int) { shown = "value"; }) |
                        tn::onFailed(&context, [&](const std::exception& e) { shown = e.what(); });
  EXPECT_TRUE(settled(chain).isFinished());
  EXPECT_EQ(shown, "refused");
}

TEST(ContextFuture, RunsOnTheContextsThreadOnALaterTurnAlsoWhenFinishedAlready) {
  QObject context;
  int got = 0;

  // Finished before the continuation is attached: nothing runs inside the call, so a constructor that
  // attaches it and then builds what it touches is never overtaken; the next turn runs it.
  QFuture<void> ready = QtFuture::makeReadyFuture(7) | tn::then(&context, [&](int v) { got = v; });
  EXPECT_EQ(got, 0) << "ran inside the call";
  EXPECT_FALSE(ready.isFinished());
  QCoreApplication::processEvents();
  EXPECT_EQ(got, 7);
  EXPECT_TRUE(ready.isFinished());

  // Its context destroyed before that turn: the continuation never runs and the future is canceled.
  auto gone = std::make_unique<QObject>();
  QFuture<void> dropped = QtFuture::makeReadyFuture(8) | tn::then(gone.get(), [&](int v) { got = v; });
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(got, 7);
  EXPECT_TRUE(dropped.isCanceled());
  got = 0;

  // Finished on a worker after the continuation was attached: it runs on the main thread, from its event
  // loop.
  QPromise<int> there;
  there.start();
  QThread* ranOn = nullptr;
  QFuture<void> g = there.future() | tn::then(&context, [&](int v) {
                      got = v;
                      ranOn = QThread::currentThread();
                    });
  std::thread worker([&] {
    there.addResult(12);
    there.finish();
  });
  worker.join();
  EXPECT_EQ(got, 0) << "ran on the worker";
  ASSERT_TRUE(waitFor(g));
  EXPECT_EQ(got, 12);
  EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

  // No context at all, as from a QPointer already cleared: nothing runs and the future is canceled.
  QFuture<void> orphan =
      QtFuture::makeReadyFuture(1) | tn::then(static_cast<QObject*>(nullptr), [&](int) { got = 0; });
  EXPECT_TRUE(orphan.isCanceled());
  EXPECT_EQ(got, 12);
}

// One load shared by several views: each view's continuation runs (a second continuation of Qt's own on the
// same future replaces the first, which then never runs).
TEST(ContextFuture, EveryContinuationOfASharedFutureRuns) {
  QObject shell, picker;
  QPromise<int> load;
  load.start();
  const QFuture<int> shared = load.future();
  int shellGot = 0, pickerGot = 0;
  QFuture<void> a = shared | tn::then(&shell, [&](int v) { shellGot = v; });
  QFuture<void> b = shared | tn::then(&picker, [&](int v) { pickerGot = v; });
  load.addResult(5);
  load.finish();
  ASSERT_TRUE(waitFor(a));
  ASSERT_TRUE(waitFor(b));
  EXPECT_EQ(shellGot, 5);
  EXPECT_EQ(pickerGot, 5);
}

TEST(ContextFuture, AContextDestroyedFirstCancelsTheChainAndItsContinuationNeverRuns) {
  auto context = std::make_unique<QObject>();
  QPromise<int> work;
  work.start();
  bool ran = false, canceledSeen = false;
  QFuture<void> chain = work.future() | tn::then(context.get(), [&](int) { ran = true; });
  QFuture<void> after = chain.onCanceled([&] { canceledSeen = true; });
  context.reset();
  EXPECT_TRUE(chain.isCanceled()) << "canceled with its context, not when the work ends";
  std::thread worker([&] {
    work.addResult(1);
    work.finish();
  });
  worker.join();
  ASSERT_TRUE(waitFor(after));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(canceledSeen);
}

// The race the helper exists for: a worker finishes futures while the main thread destroys their contexts
// (with Qt's own then(context, ...), loops like this one crash in some runs). Every continuation either ran
// with its context alive or was canceled, and none ran after its context was gone.
TEST(ContextFuture, ContextsDestroyedWhileAWorkerFinishesTheirFutures) {
  constexpr int kRounds = 50000;
  std::atomic<QPromise<int>*> handed{nullptr};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) {
      std::unique_ptr<QPromise<int>> work(handed.exchange(nullptr));
      if (!work) {
        std::this_thread::yield();
        continue;
      }
      work->addResult(1);
      work->finish();
      ++finished;
    }
  });
  int ran = 0, ranDead = 0, canceledCount = 0;
  std::vector<QFuture<void>> chains;
  chains.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    auto* context = new QObject;
    for (int k = 0; k < 8; ++k) new QObject(context);  // a destructor with some work in it
    auto* work = new QPromise<int>;
    work->start();
    chains.push_back(work->future() |
                     tn::then(context, [&ran, &ranDead, seen = QPointer<QObject>(context)](int) {
                       if (!seen) ++ranDead;
                       ++ran;
                     }));
    handed.store(work);
    if (i % 16 == 0) {  // some contexts outlive the hop
      while (finished.load() <= i) std::this_thread::yield();
      QCoreApplication::processEvents();
    }
    delete context;
    while (finished.load() <= i) std::this_thread::yield();
    if (i % 64 == 0) QCoreApplication::processEvents();
  }
  stop = true;
  worker.join();
  for (QFuture<void>& c : chains) {
    ASSERT_TRUE(waitFor(c));
    if (c.isCanceled()) ++canceledCount;
  }
  EXPECT_EQ(ranDead, 0);
  EXPECT_GE(ran, kRounds / 16);
  EXPECT_EQ(ran + canceledCount, kRounds);
}

}  // namespace
}  // namespace tn
