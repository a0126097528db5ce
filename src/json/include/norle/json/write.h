// The writer engine: a described value written to a sink (TextWriter,
// compact or pretty, or ValueWriter).
//
// Records write their fields in declaration order, each by its write rule
// (always; omit if none, if false, if empty; never for not-in-JSON fields),
// the rule tested before the key. A flattened member writes its own fields
// inline at its position (an absent optional one writes nothing). Unit
// enums write their wire name. Internally tagged enums write one object,
// the tag first, then the variant's fields. Externally tagged enums write
// a unit variant as its name, a newtype variant as {"<name>":<value>} and a
// struct variant as {"<name>":{<fields>}}.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::json {

namespace write_detail {

template <class F, class M>
bool omitted(const F& f, const M& m) {
  switch (f.write) {
    case schema::WriteRule::Always:
      return false;
    case schema::WriteRule::OmitIfNone:
      if constexpr (is_optional_v<M>) return !m.has_value();
      return false;
    case schema::WriteRule::OmitIfFalse:
      if constexpr (std::is_same_v<M, bool>) return !m;
      return false;
    case schema::WriteRule::OmitIfEmpty:
      if constexpr (requires { m.empty(); }) return m.empty();
      return false;
    case schema::WriteRule::Never:
      return true;
  }
  return false;
}

template <class Sink, class Set, class Obj>
void write_fields(Sink& s, const Set& set, const Obj& obj) {
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& field) {
              using F = std::remove_cvref_t<decltype(field)>;
              using M = typename F::member_type;
              const M& m = obj.*(field.member);
              if constexpr (F::form == schema::Form::Plain) {
                if (omitted(field, m)) return;
                s.key(field.key);
                F::codec::write(s, m);
              } else if constexpr (F::form == schema::Form::Flatten) {
                write_fields(s, description<M>, m);
              } else if constexpr (F::form == schema::Form::FlattenOptional) {
                if (m) write_fields(s, description<typename M::value_type>, *m);
              }
            }(f),
            ...);
      },
      set.fields);
}

}  // namespace write_detail

template <class Sink, Described T>
void write_described(Sink& s, const T& v) {
  using namespace write_detail;
  const auto& desc = description<T>;
  using D = std::remove_cvref_t<decltype(desc)>;
  if constexpr (schema::is_record<D>::value) {
    s.begin_object();
    write_fields(s, desc, v);
    s.end_object();
  } else if constexpr (schema::is_unit_enum<D>::value) {
    s.string(desc.names[desc.index_of(v)].wire);
  } else if constexpr (schema::is_tagged<D>::value) {
    schema::visit_alt(desc, v.v, [&](const auto& a, const auto& alt_value) {
      using A = std::remove_cvref_t<decltype(a)>;
      s.begin_object();
      s.key(desc.tag_key);
      s.string(a.tag);
      if constexpr (schema::is_struct_alt<A>::value) write_fields(s, a, alt_value);
      s.end_object();
    });
  } else {
    schema::visit_alt(desc, v.v, [&](const auto& a, const auto& alt_value) {
      using A = std::remove_cvref_t<decltype(a)>;
      if constexpr (schema::is_unit_alt<A>::value) {
        s.string(a.tag);
      } else {
        s.begin_object();
        s.key(a.tag);
        if constexpr (schema::is_newtype_alt<A>::value) {
          using M = std::remove_cvref_t<decltype(alt_value.*(A::member))>;
          Codec<M>::write(s, alt_value.*(A::member));
        } else {
          s.begin_object();
          write_fields(s, a, alt_value);
          s.end_object();
        }
        s.end_object();
      }
    });
  }
}

}  // namespace norle::json
