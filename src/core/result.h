#pragma once
// Expected outcomes as values: success with a value, or failure with one message text.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

/// The failure half of a Result: one message text, shown or passed on by callers.
struct Failure {
  std::string message;
};

/// Builds a Failure from a message text.
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

/// The value of a Result that carries nothing on success.
struct Unit {
  bool operator==(const Unit&) const = default;
};

/// Success holding a T, or failure holding a message text.
template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Failure> &&
                                              !std::is_same_v<std::decay_t<U>, Result>,
                                          int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  /// The failure text; only valid when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }
  /// The failure itself, to pass on unchanged.
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

/// A Result without a value.
using Status = Result<Unit>;

/// The successful Status.
inline Status ok_status() { return Status(Unit{}); }

}  // namespace core
