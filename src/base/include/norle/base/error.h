// Error values and results.
//
// An Error carries a root message (optionally with a typed payload that
// callers can look for with `find<T>()`) and a chain of context texts added
// by each layer it passes through. It prints outermost context first, every
// text joined by ": ".
//
// Result<T> holds either a value or an Error. The success path stores the
// value in place; an Error is one pointer, so moving a failed Result is cheap.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace norle::base {

// Base of typed error payloads. A payload's message() is the root text of
// the chain; `Error::find<T>()` recovers the payload from any layer.
class ErrorPayload {
 public:
  virtual ~ErrorPayload() = default;
  virtual std::string message() const = 0;
  // The payload this one was made from (the OsError under a store's I/O
  // failure, say), which find<T>() also looks at; null when none.
  virtual const ErrorPayload* cause() const { return nullptr; }
};

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message);
  explicit Error(std::shared_ptr<const ErrorPayload> payload);

  template <typename P, typename... Args>
  static Error of(Args&&... args) {
    return Error(std::make_shared<const P>(std::forward<Args>(args)...));
  }

  // Adds the text of what the caller was doing; it prints before the texts
  // already in the chain.
  Error context(std::string text) &&;
  Error& context(std::string text) &;

  // The root message without context.
  std::string root_message() const;
  // Outermost context first, then inner ones, then the root, joined by ": ".
  std::string to_string() const;

  // The payload of type P anywhere in the chain, the payload's causes
  // included, or null.
  template <typename P>
  const P* find() const {
    for (const ErrorPayload* p = rep_->payload.get(); p != nullptr; p = p->cause()) {
      if (const auto* found = dynamic_cast<const P*>(p)) return found;
    }
    return nullptr;
  }
  template <typename P>
  bool holds() const {
    return find<P>() != nullptr;
  }

  // Context texts, innermost first.
  const std::vector<std::string>& contexts() const { return rep_->contexts; }

 private:
  struct Rep {
    std::string message;
    std::shared_ptr<const ErrorPayload> payload;
    std::vector<std::string> contexts;  // innermost first
  };
  Rep& mutable_rep();

  std::shared_ptr<Rep> rep_;
};

// "<strerror> (os error <n>)".
Error errno_error(int err);
// "<what>: <strerror> (os error <n>)".
Error errno_error(int err, std::string_view what);

// Payload for a failed system call, so callers can inspect the errno.
class OsError final : public ErrorPayload {
 public:
  explicit OsError(int err) : err_(err) {}
  int code() const { return err_; }
  std::string message() const override;

 private:
  int err_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Error> &&
                                                    !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  Result context(std::string text) && {
    if (!ok()) std::get<1>(v_).context(std::move(text));
    return std::move(*this);
  }
  // Builds the context text only on failure.
  template <typename F>
  Result with_context(F&& make_text) && {
    if (!ok()) std::get<1>(v_).context(std::forward<F>(make_text)());
    return std::move(*this);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT
  Result(const Result& other)
      : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
  Result(Result&&) noexcept = default;
  Result& operator=(const Result& other) {
    error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
    return *this;
  }
  Result& operator=(Result&&) noexcept = default;

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  void value() const {}

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  Result context(std::string text) && {
    if (error_) error_->context(std::move(text));
    return std::move(*this);
  }
  template <typename F>
  Result with_context(F&& make_text) && {
    if (error_) error_->context(std::forward<F>(make_text)());
    return std::move(*this);
  }

 private:
  std::unique_ptr<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

// Ends the process with a message: only for broken internal invariants.
[[noreturn]] void fatal(std::string_view message, const char* file, int line);

}  // namespace norle::base

// Aborts with the condition's text when an internal invariant is broken.
#define NORLE_CHECK(cond)                                                          \
  do {                                                                             \
    if (!(cond)) ::norle::base::fatal("check failed: " #cond, __FILE__, __LINE__); \
  } while (0)

#define NORLE_CHECK_MSG(cond, msg)                                \
  do {                                                            \
    if (!(cond)) ::norle::base::fatal((msg), __FILE__, __LINE__); \
  } while (0)

// Evaluates a Result; on failure returns its error from the enclosing
// function, otherwise yields the value (nothing for Result<void>).
#define NORLE_TRY(expr)                                                       \
  ({                                                                          \
    auto norle_try_result_ = (expr);                                          \
    if (!norle_try_result_.ok()) return std::move(norle_try_result_).error(); \
    std::move(norle_try_result_).value();                                     \
  })
