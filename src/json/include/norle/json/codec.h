// Codecs of the leaf and container types: how one C++ type is read from
// JSON text, read from a tree (Content) and written to a sink.
//
// A codec `Codec<T>` provides, as far as the type needs them:
//   static constexpr Expected expected;                  // leaves
//   static bool read(TextReader& r, V& out);             // text path
//   static bool read(Content&& c, V& out, TreeCtx& cx);  // tree paths
//   template <class Sink> static void write(Sink& s, const V& v);
// and, for types that serve as map keys:
//   static bool read_key(std::string_view key, V& out, Error& err);
//   template <class Sink> static void write_key(Sink& s, const V& v);
// V is T itself, except for the override tags AsSize, AsU128 and AsF32,
// which name another way to read a member (see codec_value_t).
//
// Readers return false after putting the error into the reader's or the
// context's slot. On the text path a leaf positions its own refusals (after
// the refused scalar or string, before a refused '[' or '{'); lists, maps and
// pairs stamp errors from inside them after trying to close their bracket.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/content.h"
#include "norle/json/error.h"
#include "norle/json/read_value.h"
#include "norle/json/text_reader.h"
#include "norle/json/tree_ctx.h"
#include "norle/json/value.h"
#include "norle/json/writer.h"

namespace norle::json {

template <class T>
struct Codec;

// Override tags, for `req<AsSize>(...)` and the like:
struct AsSize {};  // a std::uint64_t count or position, named "usize"
struct AsU128 {};  // an unsigned __int128 as a run of digits (text path)
struct AsF32 {};   // a float from any number, to the nearest

// The C++ type a codec reads and writes.
template <class T>
struct codec_value {
  using type = T;
};
template <>
struct codec_value<AsSize> {
  using type = std::uint64_t;
};
template <>
struct codec_value<AsU128> {
  using type = unsigned __int128;
};
template <>
struct codec_value<AsF32> {
  using type = float;
};
template <class T>
using codec_value_t = typename codec_value<T>::type;
template <class T>
struct codec_value<std::optional<T>> {
  using type = std::optional<codec_value_t<T>>;
};
template <class T>
struct codec_value<std::vector<T>> {
  using type = std::vector<codec_value_t<T>>;
};
template <class K, class T, class C>
struct codec_value<std::map<K, T, C>> {
  using type = std::map<K, codec_value_t<T>, C>;
};
template <class K, class T, class H, class E>
struct codec_value<std::unordered_map<K, T, H, E>> {
  using type = std::unordered_map<K, codec_value_t<T>, H, E>;
};
template <class A, class B>
struct codec_value<std::pair<A, B>> {
  using type = std::pair<codec_value_t<A>, codec_value_t<B>>;
};

// Reservation caps: room reserved ahead of reading a sequence of known
// length stays within 1 MiB; the tag dispatch reserves at most this many
// members or elements for a body.
inline constexpr std::size_t kReserveBytes = std::size_t{1} << 20;
inline constexpr std::size_t kBodyMembersReserve = 16384;
inline constexpr std::size_t kBodyElementsReserve = 32768;

// The number of elements of type T to reserve for a sequence of n.
template <class T>
constexpr std::size_t reserve_count(std::size_t n) {
  return std::min(n, kReserveBytes / std::max<std::size_t>(sizeof(T), 1));
}

namespace detail {

inline bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// The number a content holds; false for the other kinds.
inline bool number_of(const Content& c, Number& n) {
  switch (c.kind()) {
    case Content::Kind::U64:
      n.kind = Number::Kind::U64;
      n.u = c.as_u64();
      return true;
    case Content::Kind::I64:
      n.kind = Number::Kind::I64;
      n.i = c.as_i64();
      return true;
    case Content::Kind::F64:
      n.kind = Number::Kind::F64;
      n.f = c.as_f64();
      return true;
    default:
      return false;
  }
}

// `n` as an integer of type T, when it is an integer in T's range.
template <class T>
bool integer_in_range(const Number& n, T& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(n.u);
      return true;
    case Number::Kind::I64:
      if constexpr (std::is_signed_v<T>) {
        if (n.i < std::numeric_limits<T>::min()) return false;
        out = static_cast<T>(n.i);
        return true;
      }
      return false;
    case Number::Kind::F64:
      return false;
  }
  return false;
}

// Why `n` is no integer of the wanted type: a float is of the wrong type, an
// integer out of range the wrong value.
inline Error integer_error(const Number& n, const Expected& e) {
  return n.kind == Number::Kind::F64 ? invalid_type(n.found(), e) : invalid_value(n.found(), e);
}

// The float nearest to `n`, ties to even; beyond the float range infinity.
float nearest_f32(const Number& n);

// An integer codec: Self names the expected text.
template <class T, class Self>
struct IntegerCodec {
  static bool read(TextReader& r, T& out) {
    if (!starts_number(r.peek_ws())) return r.fail_invalid_type(Self::expected);
    Number n;
    if (!r.read_number(n)) return false;
    return integer_in_range(n, out) || r.fail_leaf(integer_error(n, Self::expected));
  }
  static bool read(Content&& c, T& out, TreeCtx& cx) {
    Number n;
    if (!number_of(c, n)) return cx.fail_invalid_type(c, Self::expected);
    return integer_in_range(n, out) || cx.fail(integer_error(n, Self::expected));
  }
  template <class Sink>
  static void write(Sink& s, T v) {
    if constexpr (std::is_signed_v<T>)
      s.i64(v);
    else
      s.u64(v);
  }
};

// Reads text into `out` through parse(view) -> base::Result<V>; a refusal
// is "<prefix><reason>", positioned after the string on the text path.
template <class V, class Parse>
bool read_parsed_text(TextReader& r, V& out, const Expected& e, std::string_view prefix,
                      Parse parse) {
  if (r.peek_ws() != '"') return r.fail_invalid_type(e);
  std::string_view text;
  if (!r.read_string_view(text)) return false;
  auto res = parse(text);
  if (!res.ok()) return r.fail_leaf(custom(std::string(prefix) + res.error().root_message()));
  out = std::move(res).value();
  return true;
}
template <class V, class Parse>
bool read_parsed_text(Content&& c, V& out, TreeCtx& cx, const Expected& e, std::string_view prefix,
                      Parse parse) {
  if (c.kind() != Content::Kind::Str) return cx.fail_invalid_type(c, e);
  auto res = parse(c.as_str().view());
  if (!res.ok()) return cx.fail(custom(std::string(prefix) + res.error().root_message()));
  out = std::move(res).value();
  return true;
}

}  // namespace detail

// --- Scalars.

template <>
struct Codec<bool> {
  static constexpr Expected expected = Expected::text("a boolean");
  static bool read(TextReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't' || c == 'f') return r.read_bool(out);
    return r.fail_invalid_type(expected);
  }
  static bool read(Content&& c, bool& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Bool) return cx.fail_invalid_type(c, expected);
    out = c.as_bool();
    return true;
  }
  template <class Sink>
  static void write(Sink& s, bool v) {
    s.boolean(v);
  }
};

template <>
struct Codec<std::uint32_t> : detail::IntegerCodec<std::uint32_t, Codec<std::uint32_t>> {
  static constexpr Expected expected = Expected::text("u32");
};
template <>
struct Codec<std::uint64_t> : detail::IntegerCodec<std::uint64_t, Codec<std::uint64_t>> {
  static constexpr Expected expected = Expected::text("u64");
};
template <>
struct Codec<std::int64_t> : detail::IntegerCodec<std::int64_t, Codec<std::int64_t>> {
  static constexpr Expected expected = Expected::text("i64");
};
template <>
struct Codec<AsSize> : detail::IntegerCodec<std::uint64_t, Codec<AsSize>> {
  static constexpr Expected expected = Expected::text("usize");
};

template <>
struct Codec<AsF32> {
  static constexpr Expected expected = Expected::text("f32");
  static bool read(TextReader& r, float& out) {
    if (!detail::starts_number(r.peek_ws())) return r.fail_invalid_type(expected);
    Number n;
    if (!r.read_number(n)) return false;
    out = detail::nearest_f32(n);
    return true;
  }
  static bool read(Content&& c, float& out, TreeCtx& cx) {
    Number n;
    if (!detail::number_of(c, n)) return cx.fail_invalid_type(c, expected);
    out = detail::nearest_f32(n);
    return true;
  }
  // The shortest digits of the float; NaN and the infinities as null.
  template <class Sink>
  static void write(Sink& s, float v) {
    s.f32(v);
  }
};

// The text path reads plain digits over the whole range. A tree holds only
// 64-bit integers (a larger number is a float there and is refused).
template <>
struct Codec<AsU128> {
  static constexpr Expected expected = Expected::text("u128");
  static bool read(TextReader& r, unsigned __int128& out) {
    r.peek_ws();
    return r.read_u128(out);
  }
  static bool read(Content&& c, unsigned __int128& out, TreeCtx& cx) {
    Number n;
    if (!detail::number_of(c, n)) return cx.fail_invalid_type(c, expected);
    std::uint64_t v = 0;
    if (!detail::integer_in_range(n, v)) return cx.fail(detail::integer_error(n, expected));
    out = v;
    return true;
  }
  template <class Sink>
  static void write(Sink& s, unsigned __int128 v) {
    s.u128(v);
  }
};

template <>
struct Codec<std::string> {
  static constexpr Expected expected = Expected::text("a string");
  static bool read(TextReader& r, std::string& out) {
    if (r.peek_ws() != '"') return r.fail_invalid_type(expected);
    return r.read_string(out);
  }
  static bool read(Content&& c, std::string& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Str) return cx.fail_invalid_type(c, expected);
    out = std::move(c.as_str()).take();
    return true;
  }
  template <class Sink>
  static void write(Sink& s, std::string_view v) {
    s.string(v);
  }
  static bool read_key(std::string_view key, std::string& out, Error&) {
    out.assign(key);
    return true;
  }
  template <class Sink>
  static void write_key(Sink& s, std::string_view v) {
    s.key(v);
  }
};

// "any JSON value": on the text path any well-formed value (nesting
// counted); from a tree with objects sorted, the later of repeated keys
// kept, non-finite floats as null.
template <>
struct Codec<Value> {
  static bool read(TextReader& r, Value& out) { return read_value(r, out); }
  static bool read(Content&& c, Value& out, TreeCtx&) {
    out = std::move(c).into_value();
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const Value& v) {
    s.value(v);
  }
};

// A UUID in one of its four text forms; written hyphenated, lower case.
template <>
struct Codec<base::Uuid> {
  static constexpr Expected expected = Expected::text("a UUID string");
  static constexpr std::string_view kPrefix = "UUID parsing failed: ";
  static bool read(TextReader& r, base::Uuid& out) {
    return detail::read_parsed_text(r, out, expected, kPrefix, base::Uuid::parse);
  }
  static bool read(Content&& c, base::Uuid& out, TreeCtx& cx) {
    return detail::read_parsed_text(std::move(c), out, cx, expected, kPrefix, base::Uuid::parse);
  }
  template <class Sink>
  static void write(Sink& s, const base::Uuid& v) {
    s.string(v.to_string());
  }
};

// An RFC 3339 date and time, converted to UTC; written as to_rfc3339().
template <>
struct Codec<base::Timestamp> {
  static constexpr Expected expected = Expected::text("an RFC 3339 formatted date and time string");
  static bool read(TextReader& r, base::Timestamp& out) {
    return detail::read_parsed_text(r, out, expected, {}, base::Timestamp::parse_rfc3339);
  }
  static bool read(Content&& c, base::Timestamp& out, TreeCtx& cx) {
    return detail::read_parsed_text(std::move(c), out, cx, expected, {},
                                    base::Timestamp::parse_rfc3339);
  }
  template <class Sink>
  static void write(Sink& s, const base::Timestamp& v) {
    s.string(v.to_rfc3339());
  }
};

// --- Containers; T may be an override tag (std::optional<AsSize>).

// null is none; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
  using V = codec_value_t<T>;
  static bool read(TextReader& r, std::optional<V>& out) {
    if (r.peek_ws() == 'n') {
      out.reset();
      return r.read_null();
    }
    return Codec<T>::read(r, out.emplace());
  }
  static bool read(Content&& c, std::optional<V>& out, TreeCtx& cx) {
    if (c.is_null()) {
      out.reset();
      return true;
    }
    return Codec<T>::read(std::move(c), out.emplace(), cx);
  }
  template <class Sink>
  static void write(Sink& s, const std::optional<V>& v) {
    if (v)
      Codec<T>::write(s, *v);
    else
      s.null();
  }
};

namespace detail {

// The first elements of a list read from text, held on the stack until the
// list's length is known, so that a short list is allocated once, at its
// size: as many as fit in 1 KiB (at least one, at most eight).
template <class V>
class StagedElements {
 public:
  static constexpr std::size_t kRoom = std::clamp<std::size_t>(1024 / sizeof(V), 1, 8);

  StagedElements() = default;
  StagedElements(const StagedElements&) = delete;
  StagedElements& operator=(const StagedElements&) = delete;
  ~StagedElements() { clear(); }

  bool full() const { return count_ == kRoom; }
  // A value-initialised element at the end.
  V& emplace() {
    V* v = ::new (static_cast<void*>(slot(count_))) V();
    ++count_;
    return *v;
  }
  // Moves the elements to the end of `out`, with room reserved for `more`
  // after them.
  void move_to(std::vector<V>& out, std::size_t more) {
    out.reserve(out.size() + count_ + more);
    for (std::size_t i = 0; i < count_; ++i) out.push_back(std::move(*slot(i)));
    clear();
  }

 private:
  V* slot(std::size_t i) { return std::launder(reinterpret_cast<V*>(room_)) + i; }
  void clear() {
    for (std::size_t i = 0; i < count_; ++i) slot(i)->~V();
    count_ = 0;
  }

  alignas(V) unsigned char room_[kRoom * sizeof(V)];
  std::size_t count_ = 0;
};

}  // namespace detail

// An array, elements in order; the first failing element's error as it is.
template <class T>
struct Codec<std::vector<T>> {
  using V = codec_value_t<T>;
  static constexpr Expected expected = Expected::text("a sequence");
  static bool read(TextReader& r, std::vector<V>& out) {
    if (r.peek_ws() != '[') return r.fail_invalid_type(expected);
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    detail::StagedElements<V> staged;
    bool staging = true;
    bool first = true;
    for (;;) {
      TextReader::Step step = r.next_element(first);
      if (step == TextReader::Step::End) break;
      if (staging && staged.full()) {
        staged.move_to(out, staged.kRoom);
        staging = false;
      }
      if (step == TextReader::Step::Failed ||
          !Codec<T>::read(r, staging ? staged.emplace() : out.emplace_back())) {
        if (staging) staged.move_to(out, 0);
        r.close_after_failure(']');
        r.stamp();
        r.leave();
        return false;
      }
    }
    if (staging) staged.move_to(out, 0);
    r.leave();
    return r.end_array();
  }
  static bool read(Content&& c, std::vector<V>& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Seq) return cx.fail_invalid_type(c, expected);
    Content::Seq& items = c.as_seq();
    out.clear();
    out.reserve(reserve_count<V>(items.size()));
    for (Content& item : items) {
      if (!Codec<T>::read(std::move(item), out.emplace_back(), cx)) return false;
    }
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const std::vector<V>& v) {
    s.begin_array();
    for (const V& item : v) Codec<T>::write(s, item);
    s.end_array();
  }
};

namespace detail {

// An object whose keys are read by Codec<K>::read_key into a map type M of
// codec values (std::map or std::unordered_map); a repeated key keeps the
// later value.
template <class K, class T, class M>
struct MapReader {
  using V = codec_value_t<T>;
  static constexpr Expected expected = Expected::text("a map");
  static bool read(TextReader& r, M& out) {
    if (r.peek_ws() != '{') return r.fail_invalid_type(expected);
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool first = true;
    std::string_view key_text;
    for (;;) {
      TextReader::Step step = r.next_key(first, key_text);
      if (step == TextReader::Step::End) break;
      if (step == TextReader::Step::Failed || !read_member(r, key_text, out)) {
        r.close_after_failure('}');
        r.stamp();
        r.leave();
        return false;
      }
    }
    r.leave();
    return r.end_object();
  }
  static bool read(Content&& c, M& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Map) return cx.fail_invalid_type(c, expected);
    out.clear();
    for (Content::Member& m : c.as_map()) {
      K key;
      if constexpr (std::is_same_v<K, std::string>) {
        key = std::move(m.key).take();
      } else {
        Error err;
        if (!Codec<K>::read_key(m.key.view(), key, err)) return cx.fail(std::move(err));
      }
      V& slot = fresh_slot(out, std::move(key));
      if (!Codec<T>::read(std::move(m.value), slot, cx)) return false;
    }
    return true;
  }

 private:
  // The slot of `key`, value-initialised even when the key was there.
  static V& fresh_slot(M& out, K&& key) {
    auto [it, inserted] = out.try_emplace(std::move(key));
    if (!inserted) it->second = V();
    return it->second;
  }
  // The key (valid only until the next string is read) and its value.
  static bool read_member(TextReader& r, std::string_view key_text, M& out) {
    K key;
    Error err;
    if (!Codec<K>::read_key(key_text, key, err)) return r.fail(std::move(err));
    if (!r.colon()) return false;
    return Codec<T>::read(r, fresh_slot(out, std::move(key)));
  }
};

}  // namespace detail

// A map, with any comparator; written in the map's key order.
template <class K, class T, class C>
struct Codec<std::map<K, T, C>> : detail::MapReader<K, T, std::map<K, codec_value_t<T>, C>> {
  using Map = std::map<K, codec_value_t<T>, C>;
  template <class Sink>
  static void write(Sink& s, const Map& v) {
    s.begin_object();
    for (const auto& [key, value] : v) {
      Codec<K>::write_key(s, key);
      Codec<T>::write(s, value);
    }
    s.end_object();
  }
};

// An unordered map: read as a map; written, like a map, in ascending key
// order, so that its text does not depend on the hash table.
template <class K, class T, class H, class E>
struct Codec<std::unordered_map<K, T, H, E>>
    : detail::MapReader<K, T, std::unordered_map<K, codec_value_t<T>, H, E>> {
  using Map = std::unordered_map<K, codec_value_t<T>, H, E>;
  template <class Sink>
  static void write(Sink& s, const Map& v) {
    std::vector<const typename Map::value_type*> sorted;
    sorted.reserve(v.size());
    for (const auto& m : v) sorted.push_back(&m);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    s.begin_object();
    for (const auto* m : sorted) {
      Codec<K>::write_key(s, m->first);
      Codec<T>::write(s, m->second);
    }
    s.end_object();
  }
};

// A shared immutable value: read into a fresh T, written as the T it points
// to. It must not be null when written.
template <class T>
struct Codec<std::shared_ptr<const T>> {
  using Ptr = std::shared_ptr<const T>;
  static bool read(TextReader& r, Ptr& out) {
    auto fresh = std::make_shared<T>();
    if (!Codec<T>::read(r, *fresh)) return false;
    out = std::move(fresh);
    return true;
  }
  static bool read(Content&& c, Ptr& out, TreeCtx& cx) {
    auto fresh = std::make_shared<T>();
    if (!Codec<T>::read(std::move(c), *fresh, cx)) return false;
    out = std::move(fresh);
    return true;
  }
  template <class Sink>
  static void write(Sink& s, const Ptr& v) {
    NORLE_CHECK(v != nullptr);
    Codec<T>::write(s, *v);
  }
};

// A two-element array.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  using VA = codec_value_t<A>;
  using VB = codec_value_t<B>;
  using Pair = std::pair<VA, VB>;
  static constexpr Expected expected = Expected::text("a tuple of size 2");
  static bool read(TextReader& r, Pair& out) {
    if (r.peek_ws() != '[') return r.fail_invalid_type(expected);
    if (!r.enter()) return false;
    r.eat();
    if (!read_elements(r, out)) {
      r.close_after_failure(']');
      r.stamp();
      r.leave();
      return false;
    }
    r.leave();
    return r.end_array();
  }
  static bool read(Content&& c, Pair& out, TreeCtx& cx) {
    if (c.kind() != Content::Kind::Seq) return cx.fail_invalid_type(c, expected);
    Content::Seq& items = c.as_seq();
    if (items.size() < 2) return cx.fail(invalid_length(items.size(), expected));
    if (items.size() > 2) {
      return cx.fail(invalid_length(items.size(), cx.mode == TreeCtx::Mode::Value
                                                      ? Expected::text("fewer elements in array")
                                                      : Expected::in_sequence(2)));
    }
    return Codec<A>::read(std::move(items[0]), out.first, cx) &&
           Codec<B>::read(std::move(items[1]), out.second, cx);
  }
  template <class Sink>
  static void write(Sink& s, const Pair& v) {
    s.begin_array();
    Codec<A>::write(s, v.first);
    Codec<B>::write(s, v.second);
    s.end_array();
  }

 private:
  static bool element(TextReader& r, bool& first, std::uint64_t index) {
    TextReader::Step step = r.next_element(first);
    if (step == TextReader::Step::End) return r.fail(invalid_length(index, expected));
    return step == TextReader::Step::Item;
  }
  static bool read_elements(TextReader& r, Pair& out) {
    bool first = true;
    return element(r, first, 0) && Codec<A>::read(r, out.first) && element(r, first, 1) &&
           Codec<B>::read(r, out.second);
  }
};

}  // namespace norle::json
