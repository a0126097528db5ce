// Random values of described types, for round-trip checks: every field of
// a record that JSON carries, every alternative of an enum, and the leaves
// with texts that need escaping, edge numbers and nested containers.
// Fields that JSON never carries keep their default, and workstream states
// have no files, so a value written and read back compares equal to the
// value generated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/describe.h"
#include "norle/json/value.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::probe {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  template <class T>
  T make() {
    T v{};
    fill(v);
    return v;
  }

  // A value of the described enum T holding its `index`-th value or
  // alternative (index < the description's count), the rest random.
  template <class T>
  T make_variant(std::size_t index) {
    T v{};
    fill_variant(v, index);
    return v;
  }

  template <class T>
  void fill(T& v);

 private:
  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }
  bool coin() { return below(2) == 0; }

  std::string text();
  std::uint64_t u64();
  float f32();
  double f64();
  json::Value value(int depth);

  template <class Set, class Obj>
  void fill_fields(const Set& set, Obj& obj);
  template <class T>
  void fill_variant(T& v, std::size_t index);

  std::mt19937_64 rng_;
  int depth_ = 0;  // nesting of containers being filled
};

template <class Set, class Obj>
void Generator::fill_fields(const Set& set, Obj& obj) {
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& field) {
              using F = std::remove_cvref_t<decltype(field)>;
              if constexpr (F::form != json::schema::Form::NotInJson) fill(obj.*(field.member));
            }(f),
            ...);
      },
      set.fields);
}

template <class T>
void Generator::fill_variant(T& v, std::size_t index) {
  const auto& desc = json::description<T>;
  using D = std::remove_cvref_t<decltype(desc)>;
  if constexpr (json::schema::is_unit_enum<D>::value) {
    v = desc.names[index].value;
  } else {
    json::schema::emplace_alt(desc, v.v, static_cast<int>(index),
                              [&](const auto& a, auto& alt_value) {
                                using A = std::remove_cvref_t<decltype(a)>;
                                if constexpr (json::schema::is_newtype_alt<A>::value) {
                                  fill(alt_value.*(A::member));
                                } else if constexpr (json::schema::is_struct_alt<A>::value) {
                                  fill_fields(a, alt_value);
                                }
                              });
  }
}

template <class T>
void Generator::fill(T& v) {
  if constexpr (std::is_same_v<T, protocol::WorkstreamState>) {
    // Its files are checked when read; a state of none always passes.
    fill(v.id);
  } else if constexpr (json::Described<T>) {
    const auto& desc = json::description<T>;
    using D = std::remove_cvref_t<decltype(desc)>;
    if constexpr (json::schema::is_record<D>::value) {
      fill_fields(desc, v);
    } else {
      fill_variant(v, below(D::count));
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    v = coin();
  } else if constexpr (std::is_same_v<T, float>) {
    v = f32();
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    v = static_cast<T>(u64() & std::numeric_limits<T>::max());
  } else if constexpr (std::is_integral_v<T>) {
    v = static_cast<T>(u64());
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = text();
  } else if constexpr (std::is_same_v<T, json::Value>) {
    v = value(0);
  } else if constexpr (std::is_same_v<T, protocol::Hash>) {
    for (auto& b : v.bytes) b = static_cast<std::uint8_t>(below(256));
  } else if constexpr (std::is_same_v<T, base::Uuid>) {
    std::array<std::uint8_t, 16> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
    v = base::Uuid(bytes);
  } else if constexpr (std::is_same_v<T, base::Timestamp>) {
    static constexpr std::uint32_t kNanos[] = {0, 250000000, 1500000, 123456789};
    v = base::Timestamp::from_unix(static_cast<std::int64_t>(below(4102444800)) - 86400,
                                   kNanos[below(4)]);
  } else if constexpr (json::is_optional_v<T>) {
    if (coin()) fill(v.emplace());
  } else if constexpr (json::is_vector<T>::value || json::is_map<T>::value ||
                       json::is_unordered_map<T>::value) {
    if (depth_ >= 3) return;
    ++depth_;
    const std::uint64_t n = below(4);
    for (std::uint64_t i = 0; i < n; ++i) {
      if constexpr (json::is_vector<T>::value) {
        fill(v.emplace_back());
      } else {
        typename T::key_type key{};
        fill(key);
        fill(v[key]);
      }
    }
    --depth_;
  } else if constexpr (json::is_pair<T>::value) {
    fill(v.first);
    fill(v.second);
  } else if constexpr (json::is_shared<T>::value) {
    auto inner = make<std::remove_const_t<typename T::element_type>>();
    v = std::make_shared<const typename T::element_type>(std::move(inner));
  } else {
    static_assert(sizeof(T) == 0, "no generator for this type");
  }
}

}  // namespace norle::probe
