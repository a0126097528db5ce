// Content: one parsed JSON value held for a second reading.
//
// Built by the tag dispatch of an internally tagged enum read from text
// (texts then borrow from the input, unless they held escapes) and from a
// generic Value (texts moved in). Objects are lists of members in document
// order with repeated keys kept. A Content that borrows from an input must
// not outlive it. Readers consume a Content: they take it by rvalue, and
// each text is moved or copied once into its destination.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "norle/json/value.h"

namespace norle::json {

class Content {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, Str, Seq, Map };

  // A text: a view into the input, or an owned text (a decoded string, or
  // the text of a Value).
  class Str {
   public:
    Str() = default;
    static Str borrow(std::string_view s) {
      Str t;
      t.borrowed_ = s;
      return t;
    }
    static Str own(std::string s) {
      Str t;
      t.decoded_ = std::move(s);
      t.from_ = From::Decoded;
      return t;
    }
    static Str own(const char* s) { return own(std::string(s)); }
    static Str own(String s) {
      Str t;
      t.value_text_ = std::move(s);
      t.from_ = From::Value;
      return t;
    }
    bool owns() const { return from_ != From::Input; }
    std::string_view view() const {
      switch (from_) {
        case From::Input:
          return borrowed_;
        case From::Decoded:
          return decoded_;
        case From::Value:
          return value_text_.view();
      }
      return {};
    }
    // The text as a std::string: a decoded one moved, others copied once.
    std::string take() && {
      return from_ == From::Decoded ? std::move(decoded_) : std::string(view());
    }
    // The text as a json::String: a Value's moved back, others copied once.
    String take_string() && {
      return from_ == From::Value ? std::move(value_text_) : String(view());
    }

   private:
    enum class From : std::uint8_t { Input, Decoded, Value };
    std::string_view borrowed_;
    std::string decoded_;
    String value_text_;
    From from_ = From::Input;
  };
  struct Member;
  using Seq = std::vector<Content>;
  using Map = std::vector<Member>;

  Content() noexcept = default;                                // null
  Content(std::nullptr_t) noexcept {}                          // NOLINT
  Content(bool b) noexcept : v_(std::in_place_index<1>, b) {}  // NOLINT
  // A negative number is held as I64, any other as U64.
  template <std::integral I>
  requires(!std::same_as<I, bool>) Content(I n)
  noexcept {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        v_.template emplace<3>(static_cast<std::int64_t>(n));
        return;
      }
    }
    v_.template emplace<2>(static_cast<std::uint64_t>(n));
  }
  Content(double d) noexcept : v_(std::in_place_index<4>, d) {}          // NOLINT
  Content(Str s) noexcept : v_(std::in_place_index<5>, std::move(s)) {}  // NOLINT
  Content(Seq s) noexcept : v_(std::in_place_index<6>, std::move(s)) {}  // NOLINT
  Content(Map m) noexcept : v_(std::in_place_index<7>, std::move(m)) {}  // NOLINT

  // The content of a generic value, its texts moved in (owned). Object
  // members come in key order, each key once.
  static Content from_value(Value&& v);

  // The generic value of this content, its owned texts moved out: object
  // members sorted by key, of repeated keys the last kept; a non-finite
  // float becomes null.
  Value into_value() &&;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // Accessors; each requires the matching kind (checked).
  bool as_bool() const { return get<1>(); }
  std::uint64_t as_u64() const { return get<2>(); }
  std::int64_t as_i64() const { return get<3>(); }
  double as_f64() const { return get<4>(); }
  const Str& as_str() const { return get<5>(); }
  Str& as_str() { return get<5>(); }
  const Seq& as_seq() const { return get<6>(); }
  Seq& as_seq() { return get<6>(); }
  const Map& as_map() const { return get<7>(); }
  Map& as_map() { return get<7>(); }

 private:
  using Rep =
      std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, Str, Seq, Map>;

  [[noreturn]] static void wrong_kind();
  template <std::size_t I>
  const std::variant_alternative_t<I, Rep>& get() const {
    const auto* p = std::get_if<I>(&v_);
    if (p == nullptr) wrong_kind();
    return *p;
  }
  template <std::size_t I>
  std::variant_alternative_t<I, Rep>& get() {
    auto* p = std::get_if<I>(&v_);
    if (p == nullptr) wrong_kind();
    return *p;
  }

  Rep v_;
};

struct Content::Member {
  Str key;
  Content value;
};

}  // namespace norle::json
