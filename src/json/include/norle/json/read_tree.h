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
#include "norle/json/read_rules.h"
#include "norle/json/tree_ctx.h"

namespace norle::json {

namespace tree_detail {

using read_rules::kUnit;
using read_rules::kVariantIdentifier;
using read_rules::record_shape;
using read_rules::Shape;

inline constexpr Expected kStringOrMap = Expected::text("string or map");
inline constexpr Expected kSingleKey = Expected::text("map with a single key");
inline constexpr Expected kStructVariant = Expected::text("struct variant");
inline constexpr Expected kFewerElements = Expected::text("fewer elements in array");

// Reads plain field `f` of `obj` from `c` through the field's codec.
template <class F, class Obj>
bool read_member(const F& f, Content&& c, Obj& obj, TreeCtx& cx) {
  return F::codec::read(std::move(c), obj.*(f.member), cx);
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
  read_rules::FieldsSeen seen;
  Content::Map rest;
  for (Content::Member& m : map) {
    const std::string_view key = m.key.view();
    const int i = set.find(key);
    if (i < 0) {
      if constexpr (Set::has_flatten) rest.push_back(std::move(m));
      continue;
    }
    if (!seen.mark(cx, i, key) || !read_rules::read_plain_at(set, i, [&](const auto& f) {
          return read_member(f, std::move(m.value), obj, cx);
        })) {
      return false;
    }
  }
  if (!seen.check_required(cx, set)) return false;
  if constexpr (Set::has_flatten) return read_flattened(std::move(rest), set, obj, cx);
  return true;
}

template <class Set, class Obj>
bool read_seq(Content::Seq&& seq, const Set& set, Obj& obj, const Shape& shape, TreeCtx& cx) {
  std::size_t next = 0;
  const bool ok = read_rules::read_by_position(
      cx, set, shape,
      [&] { return next < seq.size() ? read_rules::Element::Next : read_rules::Element::End; },
      [&](const auto& f) { return read_member(f, std::move(seq[next++]), obj, cx); });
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
              if constexpr (F::form == schema::Form::Flatten) {
                const auto& inner = description<M>;
                ok = read_map(std::move(rest), inner, obj.*(field.member), cx);
              } else if constexpr (F::form == schema::Form::FlattenOptional) {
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

// A variant named by a text.
template <class D>
bool find_name(std::string_view name, const D& desc, int& index, TreeCtx& cx) {
  index = read_rules::variant_named(desc, name);
  return index >= 0 || cx.fail(unknown_variant(name, desc.wire_names()));
}

// A payload where no value is carried: none, null, or on the buffered path
// an empty map.
inline bool check_unit_payload(const Content* p, TreeCtx& cx) {
  if (p == nullptr || p->is_null()) return true;
  if (cx.mode == TreeCtx::Mode::Buffered && p->kind() == Content::Kind::Map && p->as_map().empty())
    return true;
  return cx.fail_invalid_type(*p, kUnit);
}

// The payload of a unit or externally tagged enum's variant: the value of
// the map's one member, none for a variant named by a text.
struct TreePayload {
  Content* content;
  TreeCtx& cx;

  bool given() const { return content != nullptr; }
  bool unit() const { return check_unit_payload(content, cx); }
  template <class M>
  bool value(M& m) {
    return Codec<M>::read(std::move(*content), m, cx);
  }
  template <class A, class V>
  bool body(const A& alt, V& v, const Shape& shape) {
    const bool is_body =
        content->kind() == Content::Kind::Map ||
        (content->kind() == Content::Kind::Seq && cx.mode == TreeCtx::Mode::Buffered);
    return is_body ? read_body(std::move(*content), alt, v, shape, cx)
                   : cx.fail_invalid_type(*content, kStructVariant);
  }
  bool fail(Error e) { return cx.fail(std::move(e)); }
};

// The value of a tag: a text, or where the context allows it an index.
template <class D>
bool read_tag(const Content& c, const D& desc, int& index, TreeCtx& cx) {
  if (c.kind() == Content::Kind::Str) return find_name(c.as_str().view(), desc, index, cx);
  if (c.kind() == Content::Kind::U64 && cx.tags_by_index) {
    const std::uint64_t n = c.as_u64();
    index = read_rules::variant_at(desc, n);
    return index >= 0 ||
           cx.fail(invalid_value(Found::unsigned_int(n),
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
  schema::emplace_alt(desc, out.v, index, [&](const auto& a, auto& v) {
    using A = std::remove_cvref_t<decltype(a)>;
    if constexpr (schema::is_unit_alt<A>::value) {
      ok = rest.kind() != Content::Kind::Seq || rest.as_seq().empty() ||
           cx.fail(invalid_length(rest.as_seq().size(), Expected::in_sequence(0)));
    } else {
      ok = read_body(std::move(rest), a, v, record_shape(a, desc.name, a.name), cx);
    }
  });
  return ok;
}

// The readers of each form of description, for read_rules::read_by_form.
struct TreePath {
  Content& c;
  TreeCtx& cx;

  template <class T, class D>
  bool read_record(T& out, const D& desc) {
    if (desc.objects_only && c.kind() == Content::Kind::Seq)
      return cx.fail_invalid_type(c, Expected::record(desc.err_name));
    return read_body(std::move(c), desc, out, record_shape(desc, desc.err_name, {}), cx) &&
           read_rules::check_after(cx, out, desc);
  }

  // A unit or externally tagged enum: a text naming the variant, or a map
  // of exactly one member whose key names it and whose value is the
  // payload.
  template <class D, class Read>
  bool read_enum(const D& desc, Read&& read) {
    int index = -1;
    if (c.kind() == Content::Kind::Str) {
      TreePayload none{nullptr, cx};
      return find_name(c.as_str().view(), desc, index, cx) && read(index, none);
    }
    if (c.kind() != Content::Kind::Map) return cx.fail_invalid_type(c, kStringOrMap);
    Content::Map& map = c.as_map();
    if (map.size() != 1) return cx.fail(invalid_value(Found::map(), kSingleKey));
    TreePayload payload{&map[0].value, cx};
    return find_name(map[0].key.view(), desc, index, cx) && read(index, payload);
  }

  template <class E, class D>
  bool read_tagged(E& out, const D& desc) {
    int index = -1;
    return split_tag(c, desc, index, cx) && read_tagged_body(std::move(c), out, desc, index, cx);
  }
};

}  // namespace tree_detail

template <Described T>
bool read_described(Content&& c, T& out, TreeCtx& cx) {
  return read_rules::read_by_form(tree_detail::TreePath{c, cx}, out);
}

}  // namespace norle::json
