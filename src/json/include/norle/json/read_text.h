// The text-path engine: a described value read straight from JSON text.
//
// Records read their fields straight into the destination: an object's
// known keys by name (a repeat is "duplicate field", unknown keys are
// skipped unbuilt), then the first missing required field in declaration
// order; an array's elements by position ("invalid length <i>, expected
// struct <T> with <N> elements" when it ends before a field that is not
// defaulted; "trailing characters"/"trailing comma" when it is longer).
// Records, struct-variant bodies and the tag dispatch of an internally
// tagged enum stamp the positionless errors raised inside them with the
// position after their closing bracket; externally tagged enums and unit
// enums do not stamp. An internally tagged enum buffers every other member
// (or the elements after the tag) and reads the chosen variant from that
// buffer on the buffered path, so its body's errors leave it unstamped.
//
// A record with a flattened member, and a struct variant with one, takes
// only the object form: the object is buffered whole and read on the
// buffered path, its errors stamped after its closing brace.
//
// The destination must be value-initialised: fields not met keep their
// value.
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "norle/json/codec.h"
#include "norle/json/content.h"
#include "norle/json/describe.h"
#include "norle/json/error.h"
#include "norle/json/read_tree.h"
#include "norle/json/read_value.h"
#include "norle/json/text_reader.h"

namespace norle::json {

namespace text_detail {

using tree_detail::kUnit;
using tree_detail::kVariantIdentifier;
using tree_detail::record_shape;
using tree_detail::Shape;

// Reads field `I` of `set` into `obj` through its codec.
template <std::size_t I, class Set, class Obj>
bool read_field(TextReader& r, const Set& set, Obj& obj) {
  const auto& f = std::get<I>(set.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  if constexpr (F::form == d::Form::Plain) {
    return F::codec::read(r, obj.*(f.member));
  } else {
    return true;
  }
}

template <class Set, class Obj, std::size_t... I>
bool read_field_at(TextReader& r, const Set& set, Obj& obj, int i, std::index_sequence<I...>) {
  bool ok = true;
  (void)((i == static_cast<int>(I) ? (ok = read_field<I>(r, set, obj), true) : false) || ...);
  return ok;
}

// The first required field not in `seen`, in declaration order.
template <class Set>
bool check_missing(const Set& set, std::uint64_t seen, Error& err) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      const auto& f = std::get<I>(set.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      if (F::form != d::Form::Plain || f.presence != d::Presence::Required) return true;
      if (seen & (std::uint64_t{1} << I)) return true;
      err = missing_field(f.key);
      return false;
    }() && ...);
  }
  (std::make_index_sequence<Set::count>{});
}

// The key of plain field `i`.
template <class Set>
std::string_view key_at(const Set& set, int i) {
  std::string_view key;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == static_cast<int>(I) ? (key = std::get<I>(set.fields).key, true) : false) || ...);
  }
  (std::make_index_sequence<Set::count>{});
  return key;
}

// The plain field after field `i` in declaration order (the first for -1),
// or -1: objects are written in that order, so the next key is most likely
// this field's or, when fields are left out, one of those after it.
template <class Set>
constexpr int next_plain(int i) {
  int next = -1;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(((static_cast<int>(I) > i &&
             std::tuple_element_t<I, decltype(Set::fields)>::form == d::Form::Plain)
                ? (next = static_cast<int>(I), true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<Set::count>{});
  return next;
}

inline constexpr int kLikelyKeys = 4;

template <class Set, class Obj>
bool read_object_body(TextReader& r, const Set& set, Obj& obj) {
  std::uint64_t seen = 0;
  bool first = true;
  int likely = next_plain<Set>(-1);
  for (;;) {
    const auto step = r.next_member(first);
    if (step == TextReader::Step::End) break;
    if (step == TextReader::Step::Failed) return false;
    // The next few fields' keys are compared where they lie; any other key
    // is decoded and looked up.
    int i = -1;
    for (int c = likely, k = 0; c >= 0 && k < kLikelyKeys; c = next_plain<Set>(c), ++k) {
      if (r.take_key(key_at(set, c))) {
        i = c;
        break;
      }
    }
    std::string_view key;
    if (i >= 0) {
      key = key_at(set, i);
    } else {
      if (!r.read_string_view(key)) return false;
      i = set.find(key);
    }
    if (i < 0) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    likely = next_plain<Set>(i);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return r.fail(duplicate_field(key));
    seen |= bit;
    if (!r.colon() || !read_field_at(r, set, obj, i, std::make_index_sequence<Set::count>{}))
      return false;
  }
  Error err;
  return check_missing(set, seen, err) || r.fail(std::move(err));
}

template <class Set, class Obj>
bool read_array_body(TextReader& r, const Set& set, Obj& obj, const Shape& shape) {
  bool first = true;
  bool ended = false;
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
            if (!ended) {
              const auto step = r.next_element(first);
              if (step == TextReader::Step::Failed) {
                ok = false;
                return;
              }
              ended = step == TextReader::Step::End;
            }
            if (ended) {
              if (f.presence != d::Presence::Defaulted)
                ok = r.fail(invalid_length(at, shape.expected_len()));
              return;
            }
            ok = read_field<I>(r, set, obj);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<Set::count>{});
  return ok;
}

// A body with a flattened member: an object only, buffered, then read on
// the buffered path.
template <class Set, class Obj>
bool read_buffered_body(TextReader& r, const Set& set, Obj& obj, const Shape& shape) {
  const int c = r.peek_ws();
  if (c == -1) return r.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
  if (c != '{') return r.fail_invalid_type(shape.expected());
  Content body;
  if (!read_content(r, body)) return false;
  TreeCtx cx(TreeCtx::Mode::Buffered);
  if (tree_detail::read_body(std::move(body), set, obj, shape, cx)) return true;
  r.fail(cx.take_error());
  r.stamp();
  return false;
}

// A body read in place: an object or an array; stamps the errors raised
// inside it.
template <class Set, class Obj>
bool read_inline_body(TextReader& r, const Set& set, Obj& obj, const Shape& shape) {
  switch (r.peek_ws()) {
    case -1:
      return r.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
    case '{':
      if (!r.enter()) return false;
      r.eat();
      if (!read_object_body(r, set, obj)) {
        r.close_after_failure('}');
        r.stamp();
        return false;
      }
      r.leave();
      return r.end_object();
    case '[':
      if (!r.enter()) return false;
      r.eat();
      if (!read_array_body(r, set, obj, shape)) {
        r.close_after_failure(']');
        r.stamp();
        return false;
      }
      r.leave();
      return r.end_array();
    default:
      return r.fail_invalid_type(shape.expected());
  }
}

// A record or struct-variant body. `after()` runs once the body is
// complete; its failure is stamped too.
template <class Set, class Obj, class After>
bool read_body(TextReader& r, const Set& set, Obj& obj, const Shape& shape, After&& after) {
  bool ok;
  if constexpr (Set::has_flatten)
    ok = read_buffered_body(r, set, obj, shape);
  else
    ok = read_inline_body(r, set, obj, shape);
  if (!ok) return false;
  if (after()) return true;
  r.stamp();
  return false;
}

template <class T, class D>
bool read_record(TextReader& r, T& out, const D& desc) {
  if (desc.objects_only && r.peek_ws() == '[')
    return r.fail_invalid_type(Expected::record(desc.err_name));
  return read_body(r, desc, out, record_shape(desc, desc.err_name, {}), [&] {
    if (desc.after == nullptr) return true;
    base::Status st = desc.after(out);
    return st.ok() || r.fail(custom(st.error().to_string()));
  });
}

// A variant name as a string, looked up in `names`; -1 for unknown with
// the catch-all taking it when there is one. A short plain name is matched
// where it lies.
template <class D>
bool read_name(TextReader& r, const D& desc, int& index) {
  std::string_view name;
  if (r.peek_short_string(name)) {
    index = desc.find(name);
    if (index >= 0) {
      r.take_short_string(name);
      return true;
    }
  }
  if (!r.read_string_view(name)) return false;
  index = desc.find(name);
  if (index >= 0) return true;
  if (desc.catch_all_index >= 0) {
    index = desc.catch_all_index;
    return true;
  }
  return r.fail_leaf(unknown_variant(name, desc.wire_names()));
}

// The literal null of a unit payload.
inline bool read_unit_payload(TextReader& r) {
  if (r.peek_ws() == 'n') return r.read_null();
  return r.fail_invalid_type(kUnit);
}

// After the one member of an enum's object form: '}' must follow.
inline bool close_enum_object(TextReader& r) {
  const int c = r.peek_ws();
  if (c == '}') {
    r.eat();
    r.leave();
    return true;
  }
  return r.fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedValue);
}

// A unit or externally tagged enum: a string naming the variant, or an
// object of one member whose key names it and whose value is the payload,
// read by `payload(index, named_by_string)`.
template <class D, class Payload>
bool read_enum(TextReader& r, const D& desc, Payload&& payload) {
  int index = -1;
  switch (r.peek_ws()) {
    case -1:
      return r.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
    case '"':
      return read_name(r, desc, index) && payload(index, true);
    case '{': {
      if (!r.enter()) return false;
      r.eat();
      if (r.peek_ws() != '"') return r.fail_invalid_type(kVariantIdentifier);
      return read_name(r, desc, index) && r.colon() && payload(index, false) &&
             close_enum_object(r);
    }
    default:
      return r.fail_syntax_peek(SyntaxCode::ExpectedValue);
  }
}

template <class E, class D>
bool read_unit_enum(TextReader& r, E& out, const D& desc) {
  return read_enum(r, desc, [&](int index, bool bare) {
    out = desc.names[static_cast<std::size_t>(index)].value;
    return bare || read_unit_payload(r);
  });
}

template <class E, class D>
bool read_external(TextReader& r, E& out, const D& desc) {
  return read_enum(r, desc, [&](int index, bool bare) {
    bool ok = false;
    d::with_alt_index(desc, index, [&](const auto& a, auto tag) {
      using A = std::remove_cvref_t<decltype(a)>;
      auto& v = out.v.template emplace<decltype(tag)::value>();
      if constexpr (d::is_unit_alt<A>::value) {
        ok = bare || read_unit_payload(r);
      } else if (bare) {
        ok = r.fail(invalid_type(
            Found::unit_variant(),
            Expected::text(d::is_newtype_alt<A>::value ? "newtype variant" : "struct variant")));
      } else if constexpr (d::is_newtype_alt<A>::value) {
        using M = std::remove_cvref_t<decltype(v.*(A::member))>;
        ok = Codec<M>::read(r, v.*(A::member));
      } else {
        ok = read_body(r, a, v, record_shape(a, desc.name, a.name), [] { return true; });
      }
    });
    return ok;
  });
}

// The tag value on the text path: a string only.
template <class D>
bool read_tag(TextReader& r, const D& desc, int& index) {
  if (r.peek_ws() != '"') return r.fail_invalid_type(kVariantIdentifier);
  return read_name(r, desc, index);
}

inline Content::Str keep_key(const TextReader& r, std::string_view key) {
  return r.in_input(key) ? Content::Str::borrow(key) : Content::Str::own(std::string(key));
}

// Splits the tag from the object or array at the reader; the rest is
// buffered into `rest`.
template <class D>
bool split_tag(TextReader& r, const D& desc, int& index, Content& rest) {
  switch (r.peek_ws()) {
    case -1:
      return r.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
    case '{': {
      if (!r.enter()) return false;
      r.eat();
      Content::Map members;
      bool first = true;
      bool ok = true;
      std::string_view key;
      for (;;) {
        const auto step = r.next_key(first, key);
        if (step == TextReader::Step::End) break;
        if (step == TextReader::Step::Failed) {
          ok = false;
          break;
        }
        if (key == desc.tag_key) {
          if (index >= 0) {
            ok = r.fail(duplicate_field(desc.tag_key));
            break;
          }
          if (!r.colon() || !read_tag(r, desc, index)) {
            ok = false;
            break;
          }
          continue;
        }
        Content::Member& m = members.emplace_back();
        m.key = keep_key(r, key);
        if (!r.colon() || !read_content(r, m.value)) {
          ok = false;
          break;
        }
      }
      if (ok && index < 0) ok = r.fail(missing_field(desc.tag_key));
      if (!ok) {
        r.close_after_failure('}');
        r.stamp();
        return false;
      }
      r.leave();
      rest = Content(std::move(members));
      return r.end_object();
    }
    case '[': {
      if (!r.enter()) return false;
      r.eat();
      bool first = true;
      Content::Seq elements;
      auto step = r.next_element(first);
      bool ok = step != TextReader::Step::Failed;
      if (ok && step == TextReader::Step::End) ok = r.fail(missing_field(desc.tag_key));
      if (ok) ok = read_tag(r, desc, index);
      while (ok) {
        step = r.next_element(first);
        if (step == TextReader::Step::End) break;
        ok = step == TextReader::Step::Item && read_content(r, elements.emplace_back());
      }
      if (!ok) {
        r.close_after_failure(']');
        r.stamp();
        return false;
      }
      r.leave();
      rest = Content(std::move(elements));
      return r.end_array();
    }
    default:
      return r.fail_invalid_type(Expected::tagged(desc.name));
  }
}

template <class E, class D>
bool read_tagged(TextReader& r, E& out, const D& desc) {
  int index = -1;
  Content rest;
  if (!split_tag(r, desc, index, rest)) return false;
  TreeCtx cx(TreeCtx::Mode::Buffered);
  if (tree_detail::read_tagged_body(std::move(rest), out, desc, index, cx)) return true;
  return r.fail(cx.take_error());
}

}  // namespace text_detail

template <Described T>
bool read_described(TextReader& r, T& out) {
  using namespace text_detail;
  const auto& desc = description<T>;
  using D = std::remove_cvref_t<decltype(desc)>;
  if constexpr (d::is_record<D>::value) {
    return read_record(r, out, desc);
  } else if constexpr (d::is_unit_enum<D>::value) {
    return read_unit_enum(r, out, desc);
  } else if constexpr (d::is_tagged<D>::value) {
    return read_tagged(r, out, desc);
  } else {
    return read_external(r, out, desc);
  }
}

}  // namespace norle::json
