// How a step that can fail says so, everywhere in Quillet: a Result<T> holds
// either a T or an Error, whose message is one line for the user ("cannot
// write /home/a/.config/quillet/quillet.ini: Permission denied"). Result<>
// is success or an Error. Both are [[nodiscard]], so an error cannot be lost
// by forgetting to look; a caller that means to drop one says so with
// (void). Errors stay values like this until they reach the user.
//
// This header includes only the standard library, so every library, the
// store at the bottom included, can use it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  std::string message;
};

template <typename T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The message; empty when ok().
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  // The message; empty when ok().
  const std::string& error() const {
    static const std::string none;
    return error_ ? error_->message : none;
  }

 private:
  std::optional<Error> error_;
};

}  // namespace platform
