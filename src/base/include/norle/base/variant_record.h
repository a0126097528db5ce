// A record `T` holding one large std::variant `v` of alternatives: its
// copies, moves, destruction and comparison are compiled once, in the
// record's own .cpp, instead of in every file that moves or drops one.
//
//   struct NorleRequest {
//     std::variant<...> v;
//     NORLE_VARIANT_RECORD(NorleRequest);
//   };
// and in its .cpp, in the same namespace:
//   NORLE_VARIANT_RECORD_DEFINE(NorleRequest);
//
// `T{alternative}` builds one from any value its variant takes; a visitor
// of several lambdas is `base::Overloaded{...}`.
#pragma once

#include <type_traits>
#include <utility>

#define NORLE_VARIANT_RECORD(T)                                          \
  T();                                                                   \
  template <class A>                                                     \
  requires(!std::is_same_v<std::remove_cvref_t<A>, T> &&                 \
           std::is_constructible_v<decltype(v), A&&>) T(A&& alternative) \
      : v(std::forward<A>(alternative)) {}                               \
  T(const T&);                                                           \
  T(T&&) noexcept;                                                       \
  T& operator=(const T&);                                                \
  T& operator=(T&&) noexcept;                                            \
  ~T();                                                                  \
  friend bool operator==(const T&, const T&)

#define NORLE_VARIANT_RECORD_DEFINE(T)     \
  T::T() = default;                        \
  T::T(const T&) = default;                \
  T::T(T&&) noexcept = default;            \
  T& T::operator=(const T&) = default;     \
  T& T::operator=(T&&) noexcept = default; \
  T::~T() = default;                       \
  bool operator==(const T&, const T&) = default

namespace norle::base {

// The call operators of several lambdas as one visitor, for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace norle::base
