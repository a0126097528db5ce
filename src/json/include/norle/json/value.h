// The generic JSON value: null, boolean, number, text, array or object.
//
// Numbers keep their kind: an unsigned 64-bit integer, a negative signed
// 64-bit integer (a non-negative signed number is held as unsigned) or a
// finite double. An object holds each key once, ordered by the unsigned
// bytes of the keys (a key that is a prefix of another comes first);
// inserting an existing key replaces its value.
#pragma once

#include <cmath>
#include <concepts>
#include <new>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norle::json {

class Value;
struct Member;

// The members of an object, sorted by key, each key once.
class Object {
 public:
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;

  // An object of `members`, given in any order; of members with the same
  // key the last one is kept.
  static Object from_members(std::vector<Member> members);
  // The same from a range, such as move iterators over a reused buffer: the
  // object's storage is then allocated once, at its exact size.
  template <class It>
  static Object from_members(It first, It last) {
    return from_members(std::vector<Member>(first, last));
  }

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  // Values may be changed through these; keys must not be.
  iterator begin();
  iterator end();

  // The value under `key`, or null when there is none.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Sets `key` to `value`, replacing the value already there; returns the
  // value as stored.
  Value& insert_or_assign(std::string key, Value value);

  // Removes `key`; false when it was not there.
  bool erase(std::string_view key);

  friend bool operator==(const Object&, const Object&);

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}                                       // NOLINT
  Value(bool b) noexcept : b_(b), kind_(Kind::Bool) {}                    // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I n) noexcept {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        i_ = n;
        kind_ = Kind::I64;
        return;
      }
    }
    u_ = static_cast<std::uint64_t>(n);
    kind_ = Kind::U64;
  }
  // A non-finite double is held as null: no JSON text writes one.
  Value(double d) noexcept {  // NOLINT
    if (std::isfinite(d)) {
      f_ = d;
      kind_ = Kind::F64;
    }
  }
  Value(std::string s) noexcept : s_(std::move(s)), kind_(Kind::String) {}  // NOLINT
  Value(std::string_view s) : s_(s), kind_(Kind::String) {}                 // NOLINT
  Value(const char* s) : s_(s), kind_(Kind::String) {}                      // NOLINT
  Value(Array a) noexcept : a_(std::move(a)), kind_(Kind::Array) {}         // NOLINT
  Value(Object o) noexcept : o_(std::move(o)), kind_(Kind::Object) {}       // NOLINT

  Value(const Value& other);
  Value(Value&& other) noexcept { take(other); }
  Value& operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      destroy();
      take(other);
    }
    return *this;
  }
  ~Value() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Accessors; each requires the matching kind (checked).
  bool as_bool() const { return check(Kind::Bool), b_; }
  std::uint64_t as_u64() const { return check(Kind::U64), u_; }
  std::int64_t as_i64() const { return check(Kind::I64), i_; }
  double as_f64() const { return check(Kind::F64), f_; }
  const std::string& as_string() const { return check(Kind::String), s_; }
  std::string& as_string() { return check(Kind::String), s_; }
  const Array& as_array() const { return check(Kind::Array), a_; }
  Array& as_array() { return check(Kind::Array), a_; }
  const Object& as_object() const { return check(Kind::Object), o_; }
  Object& as_object() { return check(Kind::Object), o_; }

  // Numbers are equal only within one kind: 1 and 1.0 differ.
  friend bool operator==(const Value& a, const Value& b);

 private:
  [[noreturn]] static void wrong_kind();
  void check(Kind k) const {
    if (kind_ != k) wrong_kind();
  }
  // Moves `other` into this (uninitialised) value; `other` becomes null.
  void take(Value& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case Kind::Null: break;
      case Kind::Bool: b_ = other.b_; break;
      case Kind::U64: u_ = other.u_; break;
      case Kind::I64: i_ = other.i_; break;
      case Kind::F64: f_ = other.f_; break;
      case Kind::String:
        new (&s_) std::string(std::move(other.s_));
        other.s_.~basic_string();
        break;
      case Kind::Array:
        new (&a_) Array(std::move(other.a_));
        other.a_.~Array();
        break;
      case Kind::Object:
        new (&o_) Object(std::move(other.o_));
        other.o_.~Object();
        break;
    }
    other.kind_ = Kind::Null;
  }
  void destroy() noexcept {
    switch (kind_) {
      case Kind::String: s_.~basic_string(); break;
      case Kind::Array: a_.~Array(); break;
      case Kind::Object: o_.~Object(); break;
      default: break;
    }
  }

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    std::string s_;
    Array a_;
    Object o_;
  };
  Kind kind_ = Kind::Null;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace norle::json
