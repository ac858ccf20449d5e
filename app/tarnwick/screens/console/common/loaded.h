// A control that shows the outcome of an asynchronous load: a loading line while waiting (or when the value
// is null), a bad-tone note with the failure's text, else the builder's content.
#pragma once

#include <QFuture>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "failure.h"
#include "tn_api/context_future.h"
#include "tn_core/json.h"
#include "tn_design_system/note.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace detail {
inline bool isNullValue(const Json& v) { return v.is_null() || v.is_discarded(); }
template <class T>
bool isNullValue(const std::optional<T>& v) { return !v.has_value(); }
template <class T>
bool isNullValue(const std::shared_ptr<T>& v) { return v == nullptr; }
template <class T>
bool isNullValue(T* v) { return v == nullptr; }
template <class T>
bool isNullValue(const T&) { return false; }
}  // namespace detail

template <class T>
class Loaded : public QWidget {
 public:
  Loaded(QFuture<T> future, std::function<QWidget*(const T&)> builder, QString loadingText, QWidget* parent = {})
      : QWidget(parent), builder_(std::move(builder)), loadingText_(std::move(loadingText)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (future.isFinished()) {
      show(future);
    } else {
      setContent(new TnLoading(loadingText_));
      future | tn::then(this, [this, future](const T&) { show(future); }) |
          tn::onFailed(this, [this, future] { show(future); });
    }
  }

 private:
  void show(QFuture<T> f) {
    try {
      const T value = f.result();
      if (detail::isNullValue(value))
        setContent(new TnLoading(loadingText_));
      else
        setContent(builder_(value));
    } catch (const std::exception& e) {
      auto* note = new TnNote({.text = failureQText(e), .tone = TnTone::bad});
      note->setAccessibleName(failureQText(e));
      setContent(note);
    } catch (...) {
      setContent(new TnNote({.text = QStringLiteral("The request failed."), .tone = TnTone::bad}));
    }
  }
  void setContent(QWidget* w) {
    delete content_;  // never called from inside the content itself
    content_ = w;
    layout()->addWidget(w);
    updateGeometry();
  }
  std::function<QWidget*(const T&)> builder_;
  QString loadingText_;
  QWidget* content_ = nullptr;
};

}  // namespace tn::console
