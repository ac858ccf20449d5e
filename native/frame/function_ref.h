// A non-owning, non-allocating reference to a callable: an object pointer plus a call thunk.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace tn {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...) noexcept> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        thunk_([](void* o, Args... args) noexcept -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const noexcept { return thunk_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*thunk_)(void*, Args...) noexcept;
};

}  // namespace tn
