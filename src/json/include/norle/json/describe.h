// The description vocabulary: how a record or an enum maps onto JSON.
//
// Every described type has one constexpr description, returned by a free
// function `describe(json::Tag<T>)` written right after the type in the
// type's own namespace (found by argument-dependent lookup, so it works for
// enums too). The engines (read_text.h, read_tree.h, write.h, diag.h) walk
// that description; nothing else about the type is written by hand.
//
//   template <std::same_as<AgentInfo> A>
//   constexpr auto describe(json::Tag<A>) {
//     using namespace json::schema;
//     return record<A>("AgentInfo", req("name", &A::name), def("model", &A::model));
//   }
//
// As a template, a description costs nothing in the files that only include
// its header; it is built where an engine walks it.
//
// Forms:
//   record<T>(name, fields...)            a struct; `name` prints in the
//                                         diagnostic text and in "struct <name>"
//                                         (`.error_name(n)` changes the latter;
//                                         `.object_only()` refuses the array form)
//   unit_enum<E>(name, {{E::A, "a", "A"}, ...})   wire name, diagnostic name;
//                                         `.catch_all(E::X)` takes unknown names
//   tagged<E>(name, tag_key, alts...)     internally tagged; E holds `v`, a
//                                         std::variant of the alternatives in
//                                         declaration order; `.template catch_all<V>()`
//   tagged_each<E>(name, tag_key, alt_of) the same, alternative V described
//                                         by alt_of(Tag<V>{}) for each V of E::v
//   external<E>(name, alts...)            externally tagged, same layout of E
//   alt<V>(tag, name, fields...)          a variant with named fields
//   record_alt(tag, name, description<V>) a variant with the fields of V's
//                                         own record description
//   unit_alt<V>(tag, name)                a variant without fields
//   newtype_alt<V, &V::m>(key, name)      a variant holding one unnamed value
//
// Fields, in declaration order:
//   req(key, &T::m)           required
//   opt(key, &T::m)           std::optional; absent key or null is none, but
//                             the array form must hold the element
//   def(key, &T::m)           defaulted: absent key (or array end) keeps the
//                             value of a value-initialised T
//   not_in_json(name, &T::m)  never read or written; printed in diagnostics
//   flatten(name, &T::m)      a record whose fields stand in this object
//                             (makes the record object-only; on the text
//                             path the object is buffered first)
//   flatten_optional(name, &T::m)   as flatten into a std::optional; any
//                             failure of the nested read leaves none
// A field's codec is Codec<M> for its member type M; `req<AsSize>(...)` and
// the like read the member through Codec<AsSize> instead.
// Write rules, modifiers of a field: `.omit_if_none()` (optional members),
// `.omit_if_false()` (bool), `.omit_if_empty()` (texts, lists, maps).
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "norle/base/error.h"

namespace norle::json {

template <class T>
struct Tag {};

template <class T>
struct Codec;

// A type with a description found by argument-dependent lookup.
template <class T>
concept Described = requires {
  describe(Tag<T>{});
};

template <Described T>
inline constexpr auto description = describe(Tag<T>{});

namespace schema {
// Whether a name read from input is `name`: length and last byte first (most
// names of one description differ there).
constexpr bool same_name(std::string_view name, std::string_view read) {
  return name.size() == read.size() && (name.empty() || name.back() == read.back()) && name == read;
}
}  // namespace schema

// Which standard type a member is, for the code that walks described types
// (the diagnostic text, the probe's generator).
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_unordered_map : std::false_type {};
template <class K, class V, class H, class E, class A>
struct is_unordered_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<const T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

namespace schema {

enum class Presence : std::uint8_t { Required, Optional, Defaulted, NotInJson };
enum class WriteRule : std::uint8_t { Always, OmitIfNone, OmitIfFalse, OmitIfEmpty, Never };
// Plain fields have a key; the others are told apart at compile time.
enum class Form : std::uint8_t { Plain, NotInJson, Flatten, FlattenOptional };

// `key` is the JSON key of a plain field and the printed name of every field
// (for the other forms it is only the printed name).
template <class Owner, class M, class C, Form F>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec = C;
  static constexpr Form form = F;

  std::string_view key;
  M Owner::*member;
  Presence presence;
  WriteRule write = WriteRule::Always;

  constexpr Field omit_if_none() const requires(F == Form::Plain && is_optional_v<M>) {
    return with(WriteRule::OmitIfNone);
  }
  constexpr Field omit_if_false() const requires(F == Form::Plain && std::is_same_v<M, bool>) {
    return with(WriteRule::OmitIfFalse);
  }
  constexpr Field omit_if_empty() const
      requires(F == Form::Plain && requires(const M& m) { m.empty(); }) {
    return with(WriteRule::OmitIfEmpty);
  }

 private:
  constexpr Field with(WriteRule w) const {
    Field f = *this;
    f.write = w;
    return f;
  }
};

// The codec of a field: Codec<M>, or Codec<Override> when one is given.
template <class Override, class M>
using field_codec = Codec<std::conditional_t<std::is_void_v<Override>, M, Override>>;

template <class C = void, class O, class M>
constexpr auto req(std::string_view key, M O::*m) {
  return Field<O, M, field_codec<C, M>, Form::Plain>{key, m, Presence::Required};
}
template <class C = void, class O, class M>
requires is_optional_v<M>
constexpr auto opt(std::string_view key, M O::*m) {
  return Field<O, M, field_codec<C, M>, Form::Plain>{key, m, Presence::Optional};
}
template <class C = void, class O, class M>
constexpr auto def(std::string_view key, M O::*m) {
  return Field<O, M, field_codec<C, M>, Form::Plain>{key, m, Presence::Defaulted};
}
template <class O, class M>
constexpr auto not_in_json(std::string_view name, M O::*m) {
  return Field<O, M, void, Form::NotInJson>{name, m, Presence::NotInJson, WriteRule::Never};
}
template <class O, class M>
constexpr auto flatten(std::string_view name, M O::*m) {
  return Field<O, M, void, Form::Flatten>{name, m, Presence::Required};
}
template <class O, class M>
requires is_optional_v<M>
constexpr auto flatten_optional(std::string_view name, M O::*m) {
  return Field<O, M, void, Form::FlattenOptional>{name, m, Presence::Defaulted};
}

// A check run on a record after all its fields were read; its failure is
// the reading error (message only, positioned like a missing field).
template <class T>
using AfterRead = base::Status (*)(T&);

template <class... F>
struct FieldSet {
  std::tuple<F...> fields;

  static constexpr std::size_t count = sizeof...(F);
  static_assert(count <= 64, "field sets are tracked in a 64-bit mask");

  // Fields that are read and written (every field but not-in-JSON ones):
  // the N of "with N elements" and of "N elements in sequence".
  static constexpr std::size_t json_count = ((F::form != Form::NotInJson ? 1 : 0) + ... + 0);
  static constexpr bool has_flatten =
      ((F::form == Form::Flatten || F::form == Form::FlattenOptional) || ... || false);
  static_assert(!has_flatten ||
                    ((F::form == Form::Flatten || F::form == Form::FlattenOptional ? 1 : 0) + ... +
                     0) == 1,
                "a record flattens at most one member");

  // Position of the plain field whose key is `key`, or -1.
  constexpr int find(std::string_view key) const {
    return find_at(key, std::index_sequence_for<F...>{});
  }

 private:
  template <std::size_t... I>
  constexpr int find_at([[maybe_unused]] std::string_view key, std::index_sequence<I...>) const {
    int found = -1;
    ((found < 0 && std::tuple_element_t<I, std::tuple<F...>>::form == Form::Plain &&
              same_name(std::get<I>(fields).key, key)
          ? (found = static_cast<int>(I), 0)
          : 0),
     ...);
    return found;
  }
};

template <class T, class... F>
struct Record : FieldSet<F...> {
  using type = T;
  std::string_view name;      // diagnostic name
  std::string_view err_name;  // the <T> of "struct <T>"
  AfterRead<T> after = nullptr;
  bool objects_only = false;  // no array form

  constexpr Record error_name(std::string_view n) const {
    Record r = *this;
    r.err_name = n;
    return r;
  }
  constexpr Record after_read(AfterRead<T> fn) const {
    Record r = *this;
    r.after = fn;
    return r;
  }
  // Refuses the array form: "invalid type: sequence, expected struct <T>".
  constexpr Record object_only() const {
    Record r = *this;
    r.objects_only = true;
    return r;
  }
};

template <class T, class... F>
requires(std::is_same_v<typename F::owner_type, T>&&...) constexpr auto record(
    std::string_view name, F... fields) {
  return Record<T, F...>{{std::tuple<F...>{fields...}}, name, name};
}

template <class E>
struct EnumName {
  E value;
  std::string_view wire;
  std::string_view diag;
};

// Whether V is one of E's named enumerators: the compiler's name of this
// function spells a named value by its name and any other as a cast.
template <class E, E V>
constexpr bool is_enumerator() {
  const std::string_view f = __PRETTY_FUNCTION__;
  const auto at = f.rfind("V = ");
  return at != std::string_view::npos && f.size() > at + 4 && f[at + 4] != '(';
}

// Called only while a unit-enum description is checked at compile time, so
// that a faulty description fails to compile with this name in the message.
[[noreturn]] inline void unit_enum_must_list_each_value_once_with_distinct_wire_names() {
  std::abort();
}

// A unit enum's values are 0..N-1 (in any order of description), each
// listed once: the description's index of a value is looked up by the
// value, never guessed.
template <class E, std::size_t N>
struct UnitEnum {
  using type = E;
  static constexpr std::size_t count = N;
  static_assert(N > 0 && N <= 256, "a unit enum has 1 to 256 values");
  static_assert(!is_enumerator<E, static_cast<E>(N)>(),
                "a unit-enum description lists every value of the enum");

  std::string_view name;
  std::array<EnumName<E>, N> names;
  std::array<std::string_view, N> wire;  // for the unknown-variant list
  std::array<std::uint8_t, N> index_by_value;
  // The indices grouped by wire-name length, lengths from kLongName up in
  // one group; group l is [length_start[l], length_start[l + 1]).
  static constexpr std::size_t kLongName = 16;
  std::array<std::uint8_t, N> by_length;
  std::array<std::uint16_t, kLongName + 2> length_start;
  int catch_all_index = -1;

  constexpr UnitEnum catch_all(E v) const {
    UnitEnum u = *this;
    u.catch_all_index = static_cast<int>(index_of(v));
    return u;
  }
  // The position of `v` in the description; `v` must be one of E's values.
  constexpr std::size_t index_of(E v) const {
    const auto i = static_cast<std::size_t>(v);
    NORLE_CHECK_MSG(i < N, "enum value outside its description");
    return index_by_value[i];
  }
  constexpr int find(std::string_view wire_name) const {
    const std::size_t l = std::min(wire_name.size(), kLongName);
    for (std::size_t k = length_start[l]; k < length_start[l + 1]; ++k)
      if (same_name(names[by_length[k]].wire, wire_name)) return by_length[k];
    return -1;
  }
  constexpr std::span<const std::string_view> wire_names() const { return wire; }
};

template <class E, std::size_t N>
requires std::is_enum_v<E>
constexpr auto unit_enum(std::string_view name, const EnumName<E> (&names)[N]) {
  using U = UnitEnum<E, N>;
  U u{name, {}, {}, {}, {}, {}};
  std::array<bool, N> listed{};
  for (std::size_t k = 0; k < N; ++k) {
    const auto i = static_cast<std::size_t>(names[k].value);
    if (i >= N || listed[i]) unit_enum_must_list_each_value_once_with_distinct_wire_names();
    for (std::size_t j = 0; j < k; ++j)
      if (names[j].wire == names[k].wire)
        unit_enum_must_list_each_value_once_with_distinct_wire_names();
    listed[i] = true;
    u.names[k] = names[k];
    u.wire[k] = names[k].wire;
    u.index_by_value[i] = static_cast<std::uint8_t>(k);
  }
  const auto group = [&](std::size_t k) { return std::min(names[k].wire.size(), U::kLongName); };
  std::size_t at = 0;
  for (std::size_t l = 0; l <= U::kLongName; ++l) {
    u.length_start[l] = static_cast<std::uint16_t>(at);
    for (std::size_t k = 0; k < N; ++k)
      if (group(k) == l) u.by_length[at++] = static_cast<std::uint8_t>(k);
  }
  u.length_start[U::kLongName + 1] = static_cast<std::uint16_t>(at);
  return u;
}

// Variants. `tag` is the wire name (the tag value, or the key of an
// externally tagged enum); `name` the variant's own name.
template <class V>
struct UnitAlt {
  using type = V;
  std::string_view tag;
  std::string_view name;
};

template <class V, class... F>
struct StructAlt : FieldSet<F...> {
  using type = V;
  std::string_view tag;
  std::string_view name;
};

template <class V, auto Member>
struct NewtypeAlt {
  using type = V;
  static constexpr auto member = Member;
  std::string_view tag;
  std::string_view name;
};

template <class V>
constexpr auto unit_alt(std::string_view tag, std::string_view name) {
  return UnitAlt<V>{tag, name};
}
template <class V, class... F>
requires(std::is_same_v<typename F::owner_type, V>&&...) constexpr auto alt(std::string_view tag,
                                                                            std::string_view name,
                                                                            F... fields) {
  return StructAlt<V, F...>{{std::tuple<F...>{fields...}}, tag, name};
}
// Called only while a record alternative is built at compile time, so that
// a record whose rules an alternative cannot keep fails to compile.
[[noreturn]] inline void record_alt_takes_a_record_without_after_read_or_object_only() {
  std::abort();
}

// The alternative V under its own tag and name, read and written with the
// fields of V's record description `r`.
template <class V, class... F>
constexpr auto record_alt(std::string_view tag, std::string_view name, const Record<V, F...>& r) {
  if (r.after != nullptr || r.objects_only)
    record_alt_takes_a_record_without_after_read_or_object_only();
  return StructAlt<V, F...>{{r.fields}, tag, name};
}
template <class V, auto Member>
constexpr auto newtype_alt(std::string_view tag, std::string_view name) {
  return NewtypeAlt<V, Member>{tag, name};
}

template <class A>
struct is_unit_alt : std::false_type {};
template <class V>
struct is_unit_alt<UnitAlt<V>> : std::true_type {};
template <class A>
struct is_struct_alt : std::false_type {};
template <class V, class... F>
struct is_struct_alt<StructAlt<V, F...>> : std::true_type {};
template <class A>
struct is_newtype_alt : std::false_type {};
template <class V, auto M>
struct is_newtype_alt<NewtypeAlt<V, M>> : std::true_type {};

// The alternatives of an enum; alternative I describes the I-th type of
// E::v.
template <class E, class... A>
struct Alts {
  using type = E;
  using variant_type = decltype(E::v);
  static constexpr std::size_t count = sizeof...(A);
  static_assert(count == std::variant_size_v<variant_type>,
                "one description per alternative of E::v");

  std::string_view name;
  std::tuple<A...> alts;
  std::array<std::string_view, sizeof...(A)> tags;  // for the unknown-variant list
  int catch_all_index = -1;

  constexpr int find(std::string_view tag) const {
    for (std::size_t k = 0; k < count; ++k)
      if (same_name(tags[k], tag)) return static_cast<int>(k);
    return -1;
  }
  constexpr std::span<const std::string_view> wire_names() const { return tags; }

 protected:
  template <std::size_t... I>
  static constexpr bool in_order(std::index_sequence<I...>) {
    return (std::is_same_v<typename A::type, std::variant_alternative_t<I, variant_type>> && ...);
  }
  static_assert(in_order(std::index_sequence_for<A...>{}),
                "alternatives are described in the order of E::v");
};

template <class E, class... A>
struct Tagged : Alts<E, A...> {
  std::string_view tag_key;

  // The variant V (a unit alternative) takes every unknown tag.
  template <class V>
  constexpr Tagged catch_all() const {
    Tagged t = *this;
    t.catch_all_index = static_cast<int>(index_of<V>(std::index_sequence_for<A...>{}));
    return t;
  }

 private:
  template <class V, std::size_t... I>
  static constexpr std::size_t index_of(std::index_sequence<I...>) {
    std::size_t found = sizeof...(A);
    ((std::is_same_v<typename A::type, V> ? (found = I, 0) : 0), ...);
    static_assert(((std::is_same_v<typename A::type, V> && is_unit_alt<A>::value) || ...),
                  "the catch-all is a unit alternative");
    return found;
  }
};

template <class E, class... A>
struct External : Alts<E, A...> {};

template <class E, class... A>
requires(!is_newtype_alt<A>::value &&
         ...) constexpr auto tagged(std::string_view name, std::string_view tag_key, A... alts) {
  Tagged<E, A...> t{{name, std::tuple<A...>{alts...}, {alts.tag...}}, tag_key};
  return t;
}

namespace detail {
template <class E, class AltOf, class... V>
constexpr auto tagged_each(std::string_view name, std::string_view tag_key, AltOf alt_of,
                           const std::variant<V...>*) {
  return tagged<E>(name, tag_key, alt_of(Tag<V>{})...);
}
}  // namespace detail

// An internally tagged enum whose alternatives each have a description of
// their own: `alt_of(Tag<V>{})` for every type V of E::v, in its order.
template <class E, class AltOf>
constexpr auto tagged_each(std::string_view name, std::string_view tag_key, AltOf alt_of) {
  return detail::tagged_each<E>(name, tag_key, alt_of, static_cast<const decltype(E::v)*>(nullptr));
}

template <class E, class... A>
constexpr auto external(std::string_view name, A... alts) {
  return External<E, A...>{{name, std::tuple<A...>{alts...}, {alts.tag...}}};
}

template <class D>
struct is_record : std::false_type {};
template <class T, class... F>
struct is_record<Record<T, F...>> : std::true_type {};
template <class D>
struct is_unit_enum : std::false_type {};
template <class E, std::size_t N>
struct is_unit_enum<UnitEnum<E, N>> : std::true_type {};
template <class D>
struct is_tagged : std::false_type {};
template <class E, class... A>
struct is_tagged<Tagged<E, A...>> : std::true_type {};
template <class D>
struct is_external : std::false_type {};
template <class E, class... A>
struct is_external<External<E, A...>> : std::true_type {};

// Calls f(alternative description, alternative value) for the alternative
// `var` holds.
template <class D, class Var, class F>
void visit_alt(const D& desc, Var&& var, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((var.index() == I ? (f(std::get<I>(desc.alts), std::get<I>(var)), true) : false) || ...);
  }
  (std::make_index_sequence<D::count>{});
}

// Makes alternative `index` (0 <= index < D::count) the value of `var`,
// value-initialised, and calls f(alternative description, that value).
template <class D, class Var, class F>
void emplace_alt(const D& desc, Var& var, int index, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == static_cast<int>(I)
                ? (f(std::get<I>(desc.alts), var.template emplace<I>()), true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<D::count>{});
}

}  // namespace schema

template <class T>
concept DescribedRecord =
    Described<T> && schema::is_record<std::remove_cvref_t<decltype(description<T>)>>::value;

class TextReader;
class Content;
struct TreeCtx;
class TextWriter;
class ValueWriter;
class DiagWriter;

// The engines, defined in read_text.h, read_tree.h and write.h (json.h
// includes them all).
template <Described T>
bool read_described(TextReader& r, T& out);
template <Described T>
bool read_described(Content&& c, T& out, TreeCtx& cx);
template <class Sink, Described T>
void write_described(Sink& s, const T& v);

// Compiled once: a described type whose engines are instantiated in one
// translation unit and reached everywhere else through plain functions.
//
// In the type's header, in its namespace, right after its description:
//   NORLE_JSON_DECLARE(AgentInfo);
// and in one .cpp of the library, in the same namespace, with json.h
// included:
//   NORLE_JSON_DEFINE(AgentInfo);
// Every reader, writer and the diagnostic text of the type then call those
// functions; lists, optionals and maps of it instantiate only their own
// loops. A type declared but not defined fails to link.
#define NORLE_JSON_DECLARE(T)                                                                   \
  bool json_read(::norle::json::Tag<T>, ::norle::json::TextReader&, T&);                        \
  bool json_read(::norle::json::Tag<T>, ::norle::json::Content&&, T&, ::norle::json::TreeCtx&); \
  void json_write(::norle::json::Tag<T>, ::norle::json::TextWriter&, const T&);                 \
  void json_write(::norle::json::Tag<T>, ::norle::json::ValueWriter&, const T&);                \
  void json_diag(::norle::json::Tag<T>, ::norle::json::DiagWriter&, const T&)

// Declared types are used through their functions alone: their
// descriptions are instantiated only where the engines are.
template <class T>
concept Declared = requires(TextReader& r, T& v) {
  json_read(Tag<T>{}, r, v);
};

// The codec of every described type: it forwards to the engines, so lists,
// optionals and maps of described types work through their own codecs.
template <class T>
requires Declared<T> || Described<T>
struct Codec<T> {
  static bool read(TextReader& r, T& out) {
    if constexpr (Declared<T>)
      return json_read(Tag<T>{}, r, out);
    else
      return read_described(r, out);
  }
  static bool read(Content&& c, T& out, TreeCtx& cx) {
    if constexpr (Declared<T>)
      return json_read(Tag<T>{}, std::move(c), out, cx);
    else
      return read_described(std::move(c), out, cx);
  }
  template <class Sink>
  static void write(Sink& s, const T& v) {
    if constexpr (Declared<T> && requires { json_write(Tag<T>{}, s, v); })
      json_write(Tag<T>{}, s, v);
    else
      write_described(s, v);
  }
};

}  // namespace norle::json
