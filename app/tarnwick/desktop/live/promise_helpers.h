// The broker clients' asynchronous answers: a started promise shared by the steps of one call.
#pragma once

#include <QPromise>
#include <exception>
#include <memory>

namespace tn::live {

template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto p = std::make_shared<QPromise<T>>();
  p->start();
  return p;
}

template <class T>
void failWith(const std::shared_ptr<QPromise<T>>& p, std::exception_ptr e) {
  p->setException(e);
  p->finish();
}

template <class T>
void finishWith(const std::shared_ptr<QPromise<T>>& p, T value) {
  p->addResult(std::move(value));
  p->finish();
}

}  // namespace tn::live
