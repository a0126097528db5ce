// The tree-path engine: a described value read from a Content, on the
// buffered path (the body of an internally tagged enum and everything in
// it) or on the value path (a Content converted from a generic Value).
//
// Records: a map's members in order (known keys read at once, a repeat is
// "duplicate field", unknown members dropped), then the first missing
// required field; a sequence's elements by position, with "invalid length
// <total>, expected <N> elements in sequence" (buffered) or "... expected
// fewer elements in array" (value) when it is too long. A record with a
// flattened member reads its own keys, checks its own required fields, then
// reads the embedded record from the members it set aside (a failure of an
// optional one leaves none); it takes no sequence, nor does a record
// described as objects-only. Unit and externally tagged enums take a string
// or a map of exactly one member; internally tagged enums split the tag off
// and read the variant from the rest. An index selects a variant too on the
// buffered path, and on the value path for every tag inside the body of an
// internally tagged enum or of a record with a flattened member. No
// position is given to any error. Reading consumes the Content; the
// destination must be value-initialised.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/content.h"
#include "norle/json/describe.h"
#include "norle/json/error.h"
#include "norle/json/tree_ctx.h"

namespace norle::json {

namespace tree_detail {

inline constexpr Expected kVariantIdentifier = Expected::text("variant identifier");
inline constexpr Expected kUnit = Expected::text("unit");
inline constexpr Expected kStringOrMap = Expected::text("string or map");
inline constexpr Expected kSingleKey = Expected::text("map with a single key");
inline constexpr Expected kStructVariant = Expected::text("struct variant");
inline constexpr Expected kFewerElements = Expected::text("fewer elements in array");

// How a record or a struct variant names itself in its errors.
struct Shape {
  std::string_view type;     // record error name, or enum name
  std::string_view variant;  // empty for a record
  std::uint32_t n = 0;       // fields in JSON

  Expected expected() const {
    return variant.empty() ? Expected::record(type) : Expected::variant(type, variant);
  }
  Expected expected_len() const {
    return variant.empty() ? Expected::record_len(type, n)
                           : Expected::variant_len(type, variant, n);
  }
};

template <class Set>
constexpr Shape record_shape(const Set&, std::string_view type, std::string_view variant) {
  return Shape{type, variant, static_cast<std::uint32_t>(Set::json_count)};
}

template <std::size_t I, class Set, class Obj>
bool read_field(Content&& c, const Set& set, Obj& obj, TreeCtx& cx) {
  const auto& f = std::get<I>(set.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  if constexpr (F::form == d::Form::Plain) {
    return F::codec::read(std::move(c), obj.*(f.member), cx);
  } else {
    return true;
  }
}

template <class Set, class Obj, std::size_t... I>
bool read_field_at(Content&& c, const Set& set, Obj& obj, int i, TreeCtx& cx,
                   std::index_sequence<I...>) {
  bool ok = true;
  (void)((i == static_cast<int>(I) ? (ok = read_field<I>(std::move(c), set, obj, cx), true)
                                   : false) ||
         ...);
  return ok;
}

// The first required plain field not in `seen`, in declaration order.
template <class Set>
bool check_missing(const Set& set, std::uint64_t seen, TreeCtx& cx) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      const auto& f = std::get<I>(set.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      if (F::form != d::Form::Plain || f.presence != d::Presence::Required) return true;
      if (seen & (std::uint64_t{1} << I)) return true;
      return cx.fail(missing_field(f.key));
    }() && ...);
  }
  (std::make_index_sequence<Set::count>{});
}

template <class Set, class Obj>
bool read_flattened(Content::Map&& rest, const Set& set, Obj& obj, TreeCtx& cx);

// While it lives, the tags read through `cx` may be positions: the body of
// an internally tagged enum or of a record with a flattened member.
class BufferedBody {
 public:
  explicit BufferedBody(TreeCtx& cx) : cx_(cx), outer_(std::exchange(cx.tags_by_index, true)) {}
  BufferedBody(const BufferedBody&) = delete;
  BufferedBody& operator=(const BufferedBody&) = delete;
  ~BufferedBody() { cx_.tags_by_index = outer_; }

 private:
  TreeCtx& cx_;
  bool outer_;
};

// A map's members into the fields of `set`; with a flattened member the
// unknown members are set aside for it.
template <class Set, class Obj>
bool read_map(Content::Map&& map, const Set& set, Obj& obj, TreeCtx& cx) {
  std::uint64_t seen = 0;
  Content::Map rest;
  for (Content::Member& m : map) {
    const std::string_view key = m.key.view();
    const int i = set.find(key);
    if (i < 0) {
      if constexpr (Set::has_flatten) rest.push_back(std::move(m));
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return cx.fail(duplicate_field(key));
    seen |= bit;
    if (!read_field_at(std::move(m.value), set, obj, i, cx, std::make_index_sequence<Set::count>{}))
      return false;
  }
  if (!check_missing(set, seen, cx)) return false;
  if constexpr (Set::has_flatten) return read_flattened(std::move(rest), set, obj, cx);
  return true;
}

template <class Set, class Obj>
bool read_seq(Content::Seq&& seq, const Set& set, Obj& obj, const Shape& shape, TreeCtx& cx) {
  std::size_t next = 0;
  bool ok = true;
  std::uint32_t pos = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(set.fields);
          using F = std::remove_cvref_t<decltype(f)>;
          if constexpr (F::form == d::Form::Plain) {
            if (!ok) return;
            const std::uint32_t at = pos++;
            if (next < seq.size()) {
              ok = read_field<I>(std::move(seq[next++]), set, obj, cx);
            } else if (f.presence != d::Presence::Defaulted) {
              ok = cx.fail(invalid_length(at, shape.expected_len()));
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<Set::count>{});
  if (!ok || next == seq.size()) return ok;
  return cx.fail(invalid_length(seq.size(), cx.mode == TreeCtx::Mode::Value
                                                ? kFewerElements
                                                : Expected::in_sequence(shape.n)));
}

// A record or struct-variant body.
template <class Set, class Obj>
bool read_body(Content&& c, const Set& set, Obj& obj, const Shape& shape, TreeCtx& cx) {
  switch (c.kind()) {
    case Content::Kind::Map:
      if constexpr (Set::has_flatten) {
        const BufferedBody body(cx);
        return read_map(std::move(c.as_map()), set, obj, cx);
      } else {
        return read_map(std::move(c.as_map()), set, obj, cx);
      }
    case Content::Kind::Seq:
      if constexpr (!Set::has_flatten) return read_seq(std::move(c.as_seq()), set, obj, shape, cx);
      [[fallthrough]];
    default:
      return cx.fail_invalid_type(c, shape.expected());
  }
}

template <class Set, class Obj>
bool read_flattened(Content::Map&& rest, const Set& set, Obj& obj, TreeCtx& cx) {
  bool ok = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& field) {
              using F = std::remove_cvref_t<decltype(field)>;
              using M = typename F::member_type;
              if constexpr (F::form == d::Form::Flatten) {
                const auto& inner = description<M>;
                ok = read_map(std::move(rest), inner, obj.*(field.member), cx);
              } else if constexpr (F::form == d::Form::FlattenOptional) {
                using Inner = typename M::value_type;
                const auto& inner = description<Inner>;
                TreeCtx nested = cx.fresh();
                Inner value{};
                if (read_map(std::move(rest), inner, value, nested))
                  obj.*(field.member) = std::move(value);
              }
            }(f),
            ...);
      },
      set.fields);
  return ok;
}

template <class T, class D>
bool read_record(Content&& c, T& out, const D& desc, TreeCtx& cx) {
  if (desc.objects_only && c.kind() == Content::Kind::Seq)
    return cx.fail_invalid_type(c, Expected::record(desc.err_name));
  if (!read_body(std::move(c), desc, out, record_shape(desc, desc.err_name, {}), cx)) return false;
  if (desc.after == nullptr) return true;
  base::Status st = desc.after(out);
  return st.ok() || cx.fail(custom(st.error().to_string()));
}

// A variant named by a text.
template <class D>
bool find_name(std::string_view name, const D& desc, int& index, TreeCtx& cx) {
  index = desc.find(name);
  if (index >= 0) return true;
  if (desc.catch_all_index >= 0) {
    index = desc.catch_all_index;
    return true;
  }
  return cx.fail(unknown_variant(name, desc.wire_names()));
}

// A unit or externally tagged enum: a text naming the variant, or a map of
// exactly one member whose key names it and whose value is the payload.
// Calls payload(index, Content* value_or_null).
template <class D, class Payload>
bool read_enum(Content&& c, const D& desc, TreeCtx& cx, Payload&& payload) {
  int index = -1;
  if (c.kind() == Content::Kind::Str) {
    return find_name(c.as_str().view(), desc, index, cx) && payload(index, nullptr);
  }
  if (c.kind() != Content::Kind::Map) return cx.fail_invalid_type(c, kStringOrMap);
  Content::Map& map = c.as_map();
  if (map.size() != 1) return cx.fail(invalid_value(Found::map(), kSingleKey));
  return find_name(map[0].key.view(), desc, index, cx) && payload(index, &map[0].value);
}

// A payload where no value is carried: none, null, or on the buffered path
// an empty map.
inline bool check_unit_payload(const Content* p, TreeCtx& cx) {
  if (p == nullptr || p->is_null()) return true;
  if (cx.mode == TreeCtx::Mode::Buffered && p->kind() == Content::Kind::Map && p->as_map().empty())
    return true;
  return cx.fail_invalid_type(*p, kUnit);
}

template <class E, class D>
bool read_unit_enum(Content&& c, E& out, const D& desc, TreeCtx& cx) {
  return read_enum(std::move(c), desc, cx, [&](int index, Content* payload) {
    out = desc.names[static_cast<std::size_t>(index)].value;
    return check_unit_payload(payload, cx);
  });
}

template <class E, class D>
bool read_external(Content&& c, E& out, const D& desc, TreeCtx& cx) {
  return read_enum(std::move(c), desc, cx, [&](int index, Content* payload) {
    bool ok = false;
    d::with_alt_index(desc, index, [&](const auto& a, auto tag) {
      using A = std::remove_cvref_t<decltype(a)>;
      auto& v = out.v.template emplace<decltype(tag)::value>();
      if constexpr (d::is_unit_alt<A>::value) {
        ok = check_unit_payload(payload, cx);
      } else if (payload == nullptr) {
        ok = cx.fail(invalid_type(
            Found::unit_variant(),
            Expected::text(d::is_newtype_alt<A>::value ? "newtype variant" : "struct variant")));
      } else if constexpr (d::is_newtype_alt<A>::value) {
        using M = std::remove_cvref_t<decltype(v.*(A::member))>;
        ok = Codec<M>::read(std::move(*payload), v.*(A::member), cx);
      } else {
        const bool body =
            payload->kind() == Content::Kind::Map ||
            (payload->kind() == Content::Kind::Seq && cx.mode == TreeCtx::Mode::Buffered);
        ok = body ? read_body(std::move(*payload), a, v, record_shape(a, desc.name, a.name), cx)
                  : cx.fail_invalid_type(*payload, kStructVariant);
      }
    });
    return ok;
  });
}

// The value of a tag: a text, or where the context allows it an index.
template <class D>
bool read_tag(const Content& c, const D& desc, int& index, TreeCtx& cx) {
  if (c.kind() == Content::Kind::Str) return find_name(c.as_str().view(), desc, index, cx);
  if (c.kind() == Content::Kind::U64 && cx.tags_by_index) {
    const std::uint64_t n = c.as_u64();
    if (n < D::count) {
      index = static_cast<int>(n);
      return true;
    }
    if (desc.catch_all_index >= 0) {
      index = desc.catch_all_index;
      return true;
    }
    return cx.fail(invalid_value(Found::unsigned_int(n),
                                 Expected::index(static_cast<std::uint32_t>(D::count))));
  }
  return cx.fail_invalid_type(c, kVariantIdentifier);
}

// Takes the tag out of `c`, which keeps the rest: the map without the tag
// member, or the sequence without its first element.
template <class D>
bool split_tag(Content& c, const D& desc, int& index, TreeCtx& cx) {
  if (c.kind() == Content::Kind::Map) {
    Content::Map& map = c.as_map();
    std::size_t at = map.size();
    for (std::size_t k = 0; k < map.size(); ++k) {
      if (map[k].key.view() != desc.tag_key) continue;
      if (at != map.size()) return cx.fail(duplicate_field(desc.tag_key));
      at = k;
      if (!read_tag(map[k].value, desc, index, cx)) return false;
    }
    if (at == map.size()) return cx.fail(missing_field(desc.tag_key));
    map.erase(map.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }
  if (c.kind() == Content::Kind::Seq) {
    Content::Seq& seq = c.as_seq();
    if (seq.empty()) return cx.fail(missing_field(desc.tag_key));
    if (!read_tag(seq.front(), desc, index, cx)) return false;
    seq.erase(seq.begin());
    return true;
  }
  return cx.fail_invalid_type(c, Expected::tagged(desc.name));
}

// The variant `index` of a tagged enum read from the rest of its object or
// array.
template <class E, class D>
bool read_tagged_body(Content&& rest, E& out, const D& desc, int index, TreeCtx& cx) {
  const BufferedBody body(cx);
  bool ok = false;
  d::with_alt_index(desc, index, [&](const auto& a, auto tag) {
    using A = std::remove_cvref_t<decltype(a)>;
    auto& v = out.v.template emplace<decltype(tag)::value>();
    if constexpr (d::is_unit_alt<A>::value) {
      ok = rest.kind() != Content::Kind::Seq || rest.as_seq().empty() ||
           cx.fail(invalid_length(rest.as_seq().size(), Expected::in_sequence(0)));
    } else {
      ok = read_body(std::move(rest), a, v, record_shape(a, desc.name, a.name), cx);
    }
  });
  return ok;
}

template <class E, class D>
bool read_tagged(Content&& c, E& out, const D& desc, TreeCtx& cx) {
  int index = -1;
  return split_tag(c, desc, index, cx) && read_tagged_body(std::move(c), out, desc, index, cx);
}

}  // namespace tree_detail

template <Described T>
bool read_described(Content&& c, T& out, TreeCtx& cx) {
  using namespace tree_detail;
  const auto& desc = description<T>;
  using D = std::remove_cvref_t<decltype(desc)>;
  if constexpr (d::is_record<D>::value) {
    return read_record(std::move(c), out, desc, cx);
  } else if constexpr (d::is_unit_enum<D>::value) {
    return read_unit_enum(std::move(c), out, desc, cx);
  } else if constexpr (d::is_tagged<D>::value) {
    return read_tagged(std::move(c), out, desc, cx);
  } else {
    return read_external(std::move(c), out, desc, cx);
  }
}

}  // namespace norle::json
