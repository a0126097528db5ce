// The generic JSON value: null, boolean, number, text, array or object.
//
// Numbers keep their kind: an unsigned 64-bit integer, a negative signed
// 64-bit integer (a non-negative signed number is held as unsigned) or a
// finite double. An object holds each key once, ordered by the unsigned
// bytes of the keys (a key that is a prefix of another comes first);
// inserting an existing key replaces its value.
//
// The representation is compact, for trees of many nodes: a Value is 24
// bytes, texts of up to 15 bytes are held inline, longer texts, arrays and
// objects in one heap block each. A tree read from text cuts its blocks
// from shared chunks (block.h); its parts may still be moved and freed
// one by one, on any thread. The root of such a tree holds the chunks, and
// while nothing has reached the tree through its non-const accessors it
// frees them whole, without a visit of the nodes; the first such access
// lets the chunks go, and the tree is freed node by node from then on.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "norle/json/flat_vector.h"
#include "norle/json/string.h"

namespace norle::json {

class Value;
struct Member;

// The elements of an array, in order.
using Array = detail::FlatVector<Value>;

// The members of an object, sorted by key, each key once.
class Object {
 public:
  Object() = default;

  // An object of `members`, given in any order; of members with the same
  // key the last one is kept.
  static Object from_members(std::vector<Member> members);
  // The same from a range, for example move iterators over a buffer the
  // caller reuses; storage is allocated once, at the exact size.
  template <class It>
  static Object from_members(It first, It last);
  // The same with the storage cut from `arena` (see block.h).
  template <class It>
  static Object from_members(It first, It last, detail::BlockArena& arena);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const Member* begin() const { return members_.begin(); }
  const Member* end() const { return members_.end(); }
  // Values may be changed through these; keys must not be.
  Member* begin() { return members_.begin(); }
  Member* end() { return members_.end(); }

  // The value under `key`, or null when there is none.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Sets `key` to `value`, replacing the value already there; returns the
  // value as stored.
  Value& insert_or_assign(std::string_view key, Value value);

  // Removes `key`; false when it was not there.
  bool erase(std::string_view key);

  friend bool operator==(const Object&, const Object&);

 private:
  template <class It>
  static Object build(It first, It last, detail::BlockArena* arena);
  void sort_and_dedupe();

  detail::FlatVector<Member> members_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}                           // NOLINT
  Value(bool b) noexcept : bits_{b, 0}, kind_(Kind::Bool) {}  // NOLINT
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I n)
  noexcept : bits_{static_cast<std::uint64_t>(n), 0}, kind_(Kind::U64) {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) kind_ = Kind::I64;
    }
  }
  // A non-finite double is held as null: no JSON text writes one.
  Value(double d) noexcept {  // NOLINT
    if (std::isfinite(d)) {
      bits_.word = std::bit_cast<std::uint64_t>(d);
      kind_ = Kind::F64;
    }
  }
  Value(String s) noexcept : s_(std::move(s)), kind_(Kind::String) {}            // NOLINT
  Value(std::string_view s) : s_(s), kind_(Kind::String) {}                      // NOLINT
  Value(const std::string& s) : s_(std::string_view(s)), kind_(Kind::String) {}  // NOLINT
  Value(const char* s) : s_(std::string_view(s)), kind_(Kind::String) {}         // NOLINT
  Value(Array a) noexcept : a_(std::move(a)), kind_(Kind::Array) {}              // NOLINT
  Value(Object o) noexcept : o_(std::move(o)), kind_(Kind::Object) {}            // NOLINT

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
  bool as_bool() const { return check(Kind::Bool), bits_.word != 0; }
  std::uint64_t as_u64() const { return check(Kind::U64), bits_.word; }
  std::int64_t as_i64() const { return check(Kind::I64), static_cast<std::int64_t>(bits_.word); }
  double as_f64() const { return check(Kind::F64), std::bit_cast<double>(bits_.word); }
  std::string_view as_string() const { return check(Kind::String), s_.view(); }
  // Moves the text out of a string value (checked), leaving it null.
  String take_string() && {
    check(Kind::String);
    String s = std::move(s_);
    s_.~String();
    bits_ = {};
    kind_ = Kind::Null;
    return s;
  }
  const Array& as_array() const { return check(Kind::Array), a_; }
  Array& as_array() { return check(Kind::Array), let_chunks_go(), a_; }
  const Object& as_object() const { return check(Kind::Object), o_; }
  Object& as_object() { return check(Kind::Object), let_chunks_go(), o_; }

  // For the reader: this array or object, just read with every block of its
  // tree cut from `arena`, takes the arena's chunks and frees them whole
  // when it ends unchanged.
  void hold_chunks(detail::BlockArena& arena) noexcept;

  // Numbers are equal only within one kind: 1 and 1.0 differ.
  friend bool operator==(const Value& a, const Value& b);

  // The heap block of a long text, an array or an object, else null; for
  // walkers that prefetch what they visit next.
  const void* heap_block() const {
    switch (kind_) {
      case Kind::String:
        return s_.heap_block();
      case Kind::Array:
        return a_.begin();
      case Kind::Object:
        return o_.begin();
      default:
        return nullptr;
    }
  }

 private:
  [[noreturn]] static void wrong_kind();
  void check(Kind k) const {
    if (kind_ != k) wrong_kind();
  }
  // Moves `other` into this value, whose storage holds nothing; `other`
  // becomes null. Every kind fills the same 16 bytes, so each move below
  // is an inline copy of them; the moved-from text, array or object ends
  // without its destructor (its storage is taken over by the null's bits).
  void take(Value& other) noexcept {
    switch (other.kind_) {
      case Kind::String:
        new (&s_) String(std::move(other.s_));
        break;
      case Kind::Array:
        new (&a_) Array(std::move(other.a_));
        break;
      case Kind::Object:
        new (&o_) Object(std::move(other.o_));
        break;
      default:
        bits_ = other.bits_;
        break;
    }
    kind_ = other.kind_;
    holds_chunks_ = other.holds_chunks_;
    other.bits_ = {};
    other.kind_ = Kind::Null;
    other.holds_chunks_ = false;
  }
  void destroy() noexcept {
    if (kind_ < Kind::String) return;
    if (holds_chunks_) return free_held_chunks();
    switch (kind_) {
      case Kind::String:
        s_.~String();
        break;
      case Kind::Array: {
        detail::FreeBatch batch;
        a_.~Array();
        break;
      }
      case Kind::Object: {
        detail::FreeBatch batch;
        o_.~Object();
        break;
      }
      default:
        break;
    }
  }
  // The first block of the held chunks' list: this container's own.
  const void* held_block() const {
    return kind_ == Kind::Array ? static_cast<const void*>(a_.begin()) : o_.begin();
  }
  void let_chunks_go() noexcept {
    if (holds_chunks_) release_held_chunks();
  }
  void release_held_chunks() noexcept;
  void free_held_chunks() noexcept;

  // The payload of null, booleans and numbers: a number's bits in `word`
  // (a double's by bit_cast, a negative integer's two's complement), `pad`
  // zero, so that every kind's payload is 16 bytes written.
  struct Bits {
    std::uint64_t word;
    std::uint64_t pad;
  };

  union {
    Bits bits_ = {};
    String s_;
    Array a_;
    Object o_;
  };
  Kind kind_ = Kind::Null;
  // Whether this container holds the chunks of its tree (see above).
  bool holds_chunks_ = false;
};

struct Member {
  String key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

namespace detail {
inline constexpr std::size_t kSortSmall = 64;
// Fills order[0..n) with the positions of `keys` in stable key order
// (n <= kSortSmall); returns whether they were in order already.
bool sort_order(const std::string_view* keys, std::size_t n, std::uint8_t* order);
// The positions of `keys` (n <= kSortSmall) in key order, of equal keys only
// the last; returns how many. Remembers the answer for recent key lists, as
// records of one shape come in runs.
std::size_t unique_key_order(const std::string_view* keys, std::size_t n, std::uint8_t* order);
}  // namespace detail

// The heap block a value or member owns directly, or null.
inline const void* heap_block_of(const Value& v) { return v.heap_block(); }
inline const void* heap_block_of(const Member& m) { return m.value.heap_block(); }

template <class It>
Object Object::from_members(It first, It last) {
  return build(first, last, nullptr);
}

template <class It>
Object Object::from_members(It first, It last, detail::BlockArena& arena) {
  return build(first, last, &arena);
}

template <class It>
Object Object::build(It first, It last, detail::BlockArena* arena) {
  Object o;
  const auto n = static_cast<std::size_t>(std::distance(first, last));
  if (arena != nullptr)
    o.members_.reserve(n, *arena);
  else
    o.members_.reserve(n);
  if constexpr (detail::is_random_access<It>) {
    if (n == 0) return o;
    if (n <= detail::kSortSmall) {
      // Moved once, straight into key order; of equal keys the last kept.
      // The keys' room is left uninitialised: zeroing it cost more than
      // the sort of a small object.
      alignas(std::string_view) unsigned char room[detail::kSortSmall * sizeof(std::string_view)];
      std::uint8_t order[detail::kSortSmall];
      for (std::size_t i = 0; i < n; ++i)
        ::new (room + i * sizeof(std::string_view)) std::string_view(first[i].key);
      const auto* keys = std::launder(reinterpret_cast<const std::string_view*>(room));
      const std::size_t kept = detail::unique_key_order(keys, n, order);
      for (std::size_t i = 0; i < kept; ++i) o.members_.emplace_back(first[order[i]]);
      return o;
    }
  }
  for (; first != last; ++first) o.members_.emplace_back(*first);
  o.sort_and_dedupe();
  return o;
}

inline Object Object::from_members(std::vector<Member> members) {
  return from_members(std::make_move_iterator(members.begin()),
                      std::make_move_iterator(members.end()));
}

}  // namespace norle::json
