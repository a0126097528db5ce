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

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "norle/json/codec.h"
#include "norle/json/content.h"
#include "norle/json/describe.h"
#include "norle/json/error.h"
#include "norle/json/read_rules.h"
#include "norle/json/read_tree.h"
#include "norle/json/read_value.h"
#include "norle/json/text_reader.h"

namespace norle::json {

namespace text_detail {

using read_rules::kUnit;
using read_rules::kVariantIdentifier;
using read_rules::record_shape;
using read_rules::Shape;

// Reads plain field `f` of `obj` at the reader through the field's codec.
template <class F, class Obj>
bool read_member(const F& f, TextReader& r, Obj& obj) {
  return F::codec::read(r, obj.*(f.member));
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
             std::tuple_element_t<I, decltype(Set::fields)>::form == schema::Form::Plain)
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
  read_rules::FieldsSeen seen;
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
    if (!seen.mark(r, i, key) || !r.colon() ||
        !read_rules::read_plain_at(set, i, [&](const auto& f) { return read_member(f, r, obj); })) {
      return false;
    }
  }
  return seen.check_required(r, set);
}

template <class Set, class Obj>
bool read_array_body(TextReader& r, const Set& set, Obj& obj, const Shape& shape) {
  bool first = true;
  return read_rules::read_by_position(
      r, set, shape,
      [&] {
        switch (r.next_element(first)) {
          case TextReader::Step::Item:
            return read_rules::Element::Next;
          case TextReader::Step::End:
            return read_rules::Element::End;
          default:
            return read_rules::Element::Failed;
        }
      },
      [&](const auto& f) { return read_member(f, r, obj); });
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

// Closes an object ('}') or an array (']') read in place: after a failed
// body it skips to the bracket and stamps the error; else it gives the
// nesting unit back and reads the bracket.
inline bool close_in_place(TextReader& r, char bracket, bool ok) {
  if (!ok) {
    r.close_after_failure(bracket);
    r.stamp();
    return false;
  }
  r.leave();
  return bracket == '}' ? r.end_object() : r.end_array();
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
      return close_in_place(r, '}', read_object_body(r, set, obj));
    case '[':
      if (!r.enter()) return false;
      r.eat();
      return close_in_place(r, ']', read_array_body(r, set, obj, shape));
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
  index = read_rules::variant_named(desc, name);
  return index >= 0 || r.fail_leaf(unknown_variant(name, desc.wire_names()));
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

// The payload of a unit or externally tagged enum's variant at the reader:
// the value of the object's one member, none for a variant named by a
// string.
struct TextPayload {
  TextReader& r;
  bool given_;

  bool given() const { return given_; }
  bool unit() const { return !given_ || read_unit_payload(r); }
  template <class M>
  bool value(M& m) {
    return Codec<M>::read(r, m);
  }
  template <class A, class V>
  bool body(const A& alt, V& v, const Shape& shape) {
    return read_body(r, alt, v, shape, [] { return true; });
  }
  bool fail(Error e) { return r.fail(std::move(e)); }
};

// The tag value on the text path: a string only.
template <class D>
bool read_tag(TextReader& r, const D& desc, int& index) {
  if (r.peek_ws() != '"') return r.fail_invalid_type(kVariantIdentifier);
  return read_name(r, desc, index);
}

inline Content::Str keep_key(const TextReader& r, std::string_view key) {
  return r.in_input(key) ? Content::Str::borrow(key) : Content::Str::own(std::string(key));
}

// The most members an alternative of D reads: the room reserved, once, for
// what is buffered beside the tag.
template <class A>
constexpr std::size_t members_of() {
  if constexpr (schema::is_struct_alt<A>::value)
    return A::json_count;
  else
    return 0;
}
template <class D>
inline constexpr std::size_t kMostMembers = []<class... A>(const std::tuple<A...>*) {
  return std::max({std::size_t{0}, members_of<A>()...});
}(static_cast<const decltype(D::alts)*>(nullptr));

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
        if (members.empty()) members.reserve(kMostMembers<D>);
        Content::Member& m = members.emplace_back();
        m.key = keep_key(r, key);
        if (!r.colon() || !read_content(r, m.value)) {
          ok = false;
          break;
        }
      }
      if (ok && index < 0) ok = r.fail(missing_field(desc.tag_key));
      if (ok) rest = Content(std::move(members));
      return close_in_place(r, '}', ok);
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
        if (elements.empty()) elements.reserve(kMostMembers<D>);
        ok = step == TextReader::Step::Item && read_content(r, elements.emplace_back());
      }
      if (ok) rest = Content(std::move(elements));
      return close_in_place(r, ']', ok);
    }
    default:
      return r.fail_invalid_type(Expected::tagged(desc.name));
  }
}

// The readers of each form of description, for read_rules::read_by_form.
struct TextPath {
  TextReader& r;

  template <class T, class D>
  bool read_record(T& out, const D& desc) {
    if (desc.objects_only && r.peek_ws() == '[')
      return r.fail_invalid_type(Expected::record(desc.err_name));
    return read_body(r, desc, out, record_shape(desc, desc.err_name, {}),
                     [&] { return read_rules::check_after(r, out, desc); });
  }

  // A unit or externally tagged enum: a string naming the variant, or an
  // object of one member whose key names it and whose value is the
  // payload.
  template <class D, class Read>
  bool read_enum(const D& desc, Read&& read) {
    int index = -1;
    switch (r.peek_ws()) {
      case -1:
        return r.fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
      case '"': {
        TextPayload none{r, false};
        return read_name(r, desc, index) && read(index, none);
      }
      case '{': {
        if (!r.enter()) return false;
        r.eat();
        if (r.peek_ws() != '"') return r.fail_invalid_type(kVariantIdentifier);
        TextPayload payload{r, true};
        return read_name(r, desc, index) && r.colon() && read(index, payload) &&
               close_enum_object(r);
      }
      default:
        return r.fail_syntax_peek(SyntaxCode::ExpectedValue);
    }
  }

  template <class E, class D>
  bool read_tagged(E& out, const D& desc) {
    int index = -1;
    Content rest;
    if (!split_tag(r, desc, index, rest)) return false;
    TreeCtx cx(TreeCtx::Mode::Buffered);
    if (tree_detail::read_tagged_body(std::move(rest), out, desc, index, cx)) return true;
    return r.fail(cx.take_error());
  }
};

}  // namespace text_detail

template <Described T>
bool read_described(TextReader& r, T& out) {
  return read_rules::read_by_form(text_detail::TextPath{r}, out);
}

}  // namespace norle::json
