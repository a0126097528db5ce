// The diagnostic text: a record-literal rendering of a value for error
// messages, never read back.
//
// One line by default: `SymbolId { file: "a.rs", qualified_path: "f", kind:
// Function }`, `Some(1)`, `[a, b]`, `{k: v}`, `(a, b)`, `Edited("x")`. The
// alternate layout puts every field, element or wrapped value on a line of
// its own, each nesting level indented by four more spaces:
//
//   SymbolId {
//       file: "a.rs",
//       ...
//   }
//
// Described types print through their description (type and variant names,
// every field including those JSON leaves out); leaves print by their own
// rules: texts quoted with the diagnostic escapes, integers in decimal,
// f32 in the diagnostic float layout, UUIDs hyphenated, times in RFC 3339,
// generic values as Null / Bool(..) / Number(..) / String(..) / Array [..] /
// Object {..}; a shared value as the value it points to (never null); maps
// in key order, unordered maps too. Another leaf type supplies
// `Codec<T>::diag(DiagWriter&, const T&)`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/describe.h"
#include "norle/json/escape.h"
#include "norle/json/number_format.h"
#include "norle/json/value.h"

namespace norle::json {

// Appends to a string; in the alternate layout every line written at a
// nesting level starts with four spaces per level.
class DiagWriter {
 public:
  DiagWriter(std::string& out, bool alternate) : out_(out), alternate_(alternate) {}

  bool alternate() const { return alternate_; }

  // Writes `text` (which may hold line feeds), indenting each new line.
  void write(std::string_view text);
  void write(char c) { write(std::string_view(&c, 1)); }

  // The output, after any pending indentation, for a leaf to append a text
  // that holds no line feed.
  std::string& leaf() {
    pad();
    return out_;
  }

  void indent() { ++depth_; }
  void dedent() { --depth_; }

 private:
  void pad() {
    if (line_start_ && depth_ > 0) out_.append(4 * depth_, ' ');
    line_start_ = false;
  }

  std::string& out_;
  bool alternate_;
  bool line_start_ = false;  // the output starts mid-line (after a prefix)
  std::size_t depth_ = 0;
};

inline void DiagWriter::write(std::string_view text) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto piece = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    pad();
    out_.append(piece);
    line_start_ = piece.back() == '\n';
    text.remove_prefix(piece.size());
  }
}

template <class T>
void diag(DiagWriter& w, const T& v);

namespace diag_detail {

// A composite: `open`, the items, `close`; one line "a, b", alternate one
// item a line, each followed by ",". `each(f)` calls f(first) per item and
// returns whether there was any.
template <class Each>
void items(DiagWriter& w, std::string_view open, std::string_view close, bool pad_one_line,
           Each&& each) {
  w.write(open);
  bool any = false;
  each([&](auto&& item) {
    if (w.alternate()) {
      if (!any) w.write('\n');
      w.indent();
      item();
      w.write(",\n");
      w.dedent();
    } else {
      w.write(any ? ", " : (pad_one_line ? " " : ""));
      item();
    }
    any = true;
  });
  if (!w.alternate() && any && pad_one_line) w.write(' ');
  w.write(close);
}

// `Name(value)`.
template <class F>
void wrapped(DiagWriter& w, std::string_view name, F&& value) {
  w.write(name);
  items(w, "(", ")", false, [&](auto&& item) { item(value); });
}

template <class F>
void field(DiagWriter& w, std::string_view name, F&& value) {
  w.write(name);
  w.write(": ");
  value();
}

template <class Set, class Obj>
void fields(DiagWriter& w, std::string_view name, const Set& set, const Obj& obj) {
  w.write(name);
  if constexpr (Set::count > 0) {
    items(w, " {", "}", true, [&](auto&& item) {
      std::apply(
          [&](const auto&... f) {
            (item([&] { field(w, f.key, [&] { diag(w, obj.*(f.member)); }); }), ...);
          },
          set.fields);
    });
  }
}

template <class D, class T>
void described(DiagWriter& w, const D& desc, const T& v) {
  if constexpr (schema::is_record<D>::value) {
    fields(w, desc.name, desc, v);
  } else if constexpr (schema::is_unit_enum<D>::value) {
    w.write(desc.names[desc.index_of(v)].diag);
  } else {
    schema::visit_alt(desc, v.v, [&](const auto& a, const auto& alt_value) {
      using A = std::remove_cvref_t<decltype(a)>;
      if constexpr (schema::is_unit_alt<A>::value) {
        w.write(a.name);
      } else if constexpr (schema::is_newtype_alt<A>::value) {
        wrapped(w, a.name, [&] { diag(w, alt_value.*(A::member)); });
      } else {
        fields(w, a.name, a, alt_value);
      }
    });
  }
}

void value(DiagWriter& w, const Value& v);

template <class K, class V>
void field_kv(DiagWriter& w, const K& k, const V& v);

}  // namespace diag_detail

// Appends the diagnostic text of `v`.
template <class T>
void diag(DiagWriter& w, const T& v) {
  using namespace diag_detail;
  if constexpr (Declared<T>) {
    json_diag(Tag<T>{}, w, v);
  } else if constexpr (Described<T>) {
    described(w, description<T>, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.leaf().append(v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, unsigned __int128>) {
    append_u128(w.leaf(), v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    append_u64(w.leaf(), v);
  } else if constexpr (std::is_integral_v<T>) {
    append_i64(w.leaf(), v);
  } else if constexpr (std::is_same_v<T, float>) {
    append_diag_f32(w.leaf(), v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_diag_string(w.leaf(), v);
  } else if constexpr (std::is_same_v<T, base::Uuid>) {
    w.leaf().append(v.to_string());
  } else if constexpr (std::is_same_v<T, base::Timestamp>) {
    w.leaf().append(v.to_rfc3339());
  } else if constexpr (std::is_same_v<T, Value>) {
    value(w, v);
  } else if constexpr (is_optional_v<T>) {
    if (!v) {
      w.write("None");
    } else {
      wrapped(w, "Some", [&] { diag(w, *v); });
    }
  } else if constexpr (is_vector<T>::value) {
    items(w, "[", "]", false, [&](auto&& item) {
      for (const auto& e : v) item([&] { diag(w, e); });
    });
  } else if constexpr (is_map<T>::value) {
    items(w, "{", "}", false, [&](auto&& item) {
      for (const auto& [k, e] : v) item([&] { field_kv(w, k, e); });
    });
  } else if constexpr (is_unordered_map<T>::value) {
    // In ascending key order, not the table's.
    std::vector<const typename T::value_type*> sorted;
    sorted.reserve(v.size());
    for (const auto& m : v) sorted.push_back(&m);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    items(w, "{", "}", false, [&](auto&& item) {
      for (const auto* m : sorted) item([&] { field_kv(w, m->first, m->second); });
    });
  } else if constexpr (is_shared<T>::value) {
    NORLE_CHECK(v != nullptr);
    diag(w, *v);
  } else if constexpr (is_pair<T>::value) {
    items(w, "(", ")", false, [&](auto&& item) {
      item([&] { diag(w, v.first); });
      item([&] { diag(w, v.second); });
    });
  } else {
    Codec<T>::diag(w, v);
  }
}

namespace diag_detail {
template <class K, class V>
void field_kv(DiagWriter& w, const K& k, const V& v) {
  diag(w, k);
  w.write(": ");
  diag(w, v);
}
}  // namespace diag_detail

// Appends the diagnostic text of `v` to `out`, alternate (multi-line) when
// asked.
template <class T>
void write_diag(std::string& out, const T& v, bool alternate = false) {
  DiagWriter w(out, alternate);
  diag(w, v);
}

}  // namespace norle::json
