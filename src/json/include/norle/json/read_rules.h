// The rules of reading a described value that the text path (read_text.h)
// and the tree path (read_tree.h) share: which field an index or a
// position reads, duplicate and missing fields, the check after a record,
// the variant a name or an index selects, what an enum's variant does with
// its payload, and the reader for each form of description.
//
// Each path brings its own input: the rules fail through the path's error
// slot (`Slot`: the TextReader or the TreeCtx, whose `fail(Error)` keeps
// the read's first error and returns false), read fields through a
// callable `read(field)`, and read an enum's payload through the path's
// payload (see read_unit_enum below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "norle/base/error.h"
#include "norle/json/describe.h"
#include "norle/json/error.h"

namespace norle::json::read_rules {

inline constexpr Expected kVariantIdentifier = Expected::text("variant identifier");
inline constexpr Expected kUnit = Expected::text("unit");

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

// read(field I of `set`) when that field is plain; true for the others.
template <std::size_t I, class Set, class Read>
bool read_plain(const Set& set, Read& read) {
  const auto& f = std::get<I>(set.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  if constexpr (F::form == schema::Form::Plain) {
    return read(f);
  } else {
    return true;
  }
}

// read(field `i` of `set`) when that field is plain; true otherwise.
template <class Set, class Read>
bool read_plain_at(const Set& set, int i, Read&& read) {
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == static_cast<int>(I) ? (ok = read_plain<I>(set, read), true) : false) || ...);
  }
  (std::make_index_sequence<Set::count>{});
  return ok;
}

// The plain fields of an object met so far, by index.
class FieldsSeen {
 public:
  // Marks field `i`, whose key is `key`; met twice, it fails with
  // "duplicate field".
  template <class Slot>
  bool mark(Slot& slot, int i, std::string_view key) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (bits_ & bit) return slot.fail(duplicate_field(key));
    bits_ |= bit;
    return true;
  }

  // Fails with "missing field" for the first required plain field of `set`
  // not marked, in declaration order.
  template <class Slot, class Set>
  bool check_required(Slot& slot, const Set& set) const {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        const auto& f = std::get<I>(set.fields);
        using F = std::remove_cvref_t<decltype(f)>;
        if (F::form != schema::Form::Plain || f.presence != schema::Presence::Required) return true;
        if (bits_ & (std::uint64_t{1} << I)) return true;
        return slot.fail(missing_field(f.key));
      }() && ...);
    }
    (std::make_index_sequence<Set::count>{});
  }

 private:
  std::uint64_t bits_ = 0;
};

// Where an array's next element stands.
enum class Element : std::uint8_t { Next, End, Failed };

// Reads the plain fields of `set` from an array's elements in declaration
// order: `next()` steps to the element of each field (it is not called
// again once the array has ended), `read(field)` reads it. A field met
// after the end keeps its value when it is defaulted and fails with
// "invalid length <its position>, expected <shape's length>" otherwise.
template <class Slot, class Set, class Next, class Read>
bool read_by_position(Slot& slot, const Set& set, const Shape& shape, Next&& next, Read&& read) {
  bool ended = false;
  bool ok = true;
  std::uint32_t pos = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(set.fields);
          using F = std::remove_cvref_t<decltype(f)>;
          if constexpr (F::form == schema::Form::Plain) {
            if (!ok) return;
            const std::uint32_t at = pos++;
            if (!ended) {
              const Element element = next();
              if (element == Element::Failed) {
                ok = false;
                return;
              }
              ended = element == Element::End;
            }
            if (ended) {
              if (f.presence != schema::Presence::Defaulted)
                ok = slot.fail(invalid_length(at, shape.expected_len()));
              return;
            }
            ok = read(f);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<Set::count>{});
  return ok;
}

// The record's own check once its fields are read, when it has one; its
// failure is a custom error.
template <class Slot, class T, class D>
bool check_after(Slot& slot, T& out, const D& desc) {
  if (desc.after == nullptr) return true;
  base::Status st = desc.after(out);
  return st.ok() || slot.fail(custom(st.error().to_string()));
}

// The variant `name` selects: its own, else the catch-all; -1 for none.
template <class D>
int variant_named(const D& desc, std::string_view name) {
  const int index = desc.find(name);
  return index >= 0 ? index : desc.catch_all_index;
}

// The variant at position `n`: that one below the count, else the
// catch-all; -1 for none.
template <class D>
int variant_at(const D& desc, std::uint64_t n) {
  return n < D::count ? static_cast<int>(n) : desc.catch_all_index;
}

// Unit enums and externally tagged enums: the path's `read_enum(desc,
// read)` finds the variant's index and hands it to read(index, payload)
// with the path's payload `p`, which gives:
//   p.given()             whether a payload follows (not for a bare name)
//   p.unit()              checks the payload of a variant that holds none
//   p.value(m)            reads a newtype variant's value into m
//   p.body(alt, v, shape) reads a struct variant's fields into v
//   p.fail(error)         puts the error into the read's slot
template <class Path, class E, class D>
bool read_unit_enum(Path& path, E& out, const D& desc) {
  return path.read_enum(desc, [&](int index, auto& p) {
    out = desc.names[static_cast<std::size_t>(index)].value;
    return p.unit();
  });
}

template <class Path, class E, class D>
bool read_external(Path& path, E& out, const D& desc) {
  return path.read_enum(desc, [&](int index, auto& p) {
    bool ok = false;
    schema::emplace_alt(desc, out.v, index, [&](const auto& a, auto& v) {
      using A = std::remove_cvref_t<decltype(a)>;
      if constexpr (schema::is_unit_alt<A>::value) {
        ok = p.unit();
      } else if (!p.given()) {
        ok = p.fail(
            invalid_type(Found::unit_variant(),
                         Expected::text(schema::is_newtype_alt<A>::value ? "newtype variant"
                                                                         : "struct variant")));
      } else if constexpr (schema::is_newtype_alt<A>::value) {
        ok = p.value(v.*(A::member));
      } else {
        ok = p.body(a, v, record_shape(a, desc.name, a.name));
      }
    });
    return ok;
  });
}

// Reads `out` by the form of its description: the path's
// `read_record(out, desc)` and `read_tagged(out, desc)`, and for the enums
// above its `read_enum`.
template <class Path, Described T>
bool read_by_form(Path path, T& out) {
  const auto& desc = description<T>;
  using D = std::remove_cvref_t<decltype(desc)>;
  if constexpr (schema::is_record<D>::value) {
    return path.read_record(out, desc);
  } else if constexpr (schema::is_unit_enum<D>::value) {
    return read_unit_enum(path, out, desc);
  } else if constexpr (schema::is_tagged<D>::value) {
    return path.read_tagged(out, desc);
  } else {
    return read_external(path, out, desc);
  }
}

}  // namespace norle::json::read_rules
