// Small described types that exercise every form of the description
// vocabulary, shared by the engine tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/json/json.h"

namespace norle::json::testing {

// A leaf whose parse error carries no position of its own (as a hash's).
struct Even {
  std::uint64_t n = 0;
  friend bool operator==(const Even&, const Even&) = default;
};

}  // namespace norle::json::testing

namespace norle::json {

// This specialisation must come before the descriptions of Item and Shape, whose Even fields
// depend on it. It gives the type its own reading, writing and debug output instead of a
// description.
template <>
struct Codec<testing::Even> {
  static constexpr Expected expected = Expected::text("u64");
  // The number is stored in out.n before it is tested, so a failed read can leave an odd value
  // there. If the inner read fails, the && stops at once and its own error stands. For input 7, 7
  // % 2 is 1, so the reader fails with "odd number 7".
  static bool read(TextReader& r, testing::Even& out) {
    return Codec<std::uint64_t>::read(r, out.n) && (out.n % 2 == 0 || r.fail(odd(out.n)));
  }
  // Same rule for a buffered tree; the error goes through cx because there is no text reader at
  // this point.
  static bool read(Content&& c, testing::Even& out, TreeCtx& cx) {
    return Codec<std::uint64_t>::read(std::move(c), out.n, cx) &&
           (out.n % 2 == 0 || cx.fail(odd(out.n)));
  }
  template <class Sink>
  static void write(Sink& s, const testing::Even& v) {
    // Evenness is not tested on output, so an odd n set directly by code is written as it is and
    // would be refused when read back.
    s.u64(v.n);
  }
  static void diag(DiagWriter& w, const testing::Even& v) {
    w.leaf().append("Even(" + std::to_string(v.n) + ")");
  }

 private:
  // Only the message is filled in here; a position is not part of what this codec supplies.
  static Error odd(std::uint64_t n) { return custom("odd number " + std::to_string(n)); }
};

}  // namespace norle::json

namespace norle::json::testing {

enum class Color : std::uint8_t { Red, DarkBlue, Green };
// Each row gives the enumerator, its JSON name and its debug name, so DarkBlue is "dark_blue" in
// JSON and DarkBlue in debug text. Rows must list every enumerator once, in declaration order and
// with distinct JSON names, or the description does not compile. Being constexpr, the function is
// implicitly inline and can sit in a header that several tests include.
constexpr auto describe(Tag<Color>) {
  using C = Color;
  return schema::unit_enum<C>("Color", {{C::Red, "red", "Red"},
                                        {C::DarkBlue, "dark_blue", "DarkBlue"},
                                        {C::Green, "green", "Green"}});
}

enum class Code : std::uint8_t { Lost, Other };
// catch_all makes Other the result for a string that matches no row; Color has no such fallback
// and rejects it.
constexpr auto describe(Tag<Code>) {
  using C = Code;
  return schema::unit_enum<C>("Code", {{C::Lost, "lost", "Lost"}, {C::Other, "other", "Other"}})
      .catch_all(C::Other);
}

// Tests build this type with positional braces, so reordering the members changes what those
// initialisers mean.
struct Item {
  std::string name;
  std::optional<std::string> note;
  std::uint64_t count = 0;
  Color color = Color::Red;
  std::vector<std::string> tags;
  bool flag = false;
  std::optional<Even> even;
  std::string cache;
  friend bool operator==(const Item&, const Item&) = default;
};
// A req field must be present, while a def field keeps a default when its key is absent. The
// omit_if conditions affect JSON output only: an Item with no tags writes no "tags" key, yet its
// debug text still shows `tags: []`.
constexpr auto describe(Tag<Item>) {
  using I = Item;
  using namespace schema;
  return record<I>("Item", req("name", &I::name), opt("note", &I::note),
                   def<AsSize>("count", &I::count), def("color", &I::color),
                   def("tags", &I::tags).omit_if_empty(), def("flag", &I::flag).omit_if_false(),
                   def("even", &I::even).omit_if_none(), not_in_json("cache", &I::cache));
}

// Internally tagged, without a catch-all.
struct Shape {
  struct Circle {
    std::uint64_t radius;  // no initialiser: a nested alternative must stay default-constructible
                           // inside its enum
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  struct Square {
    Even side;
    std::string label;
    friend bool operator==(const Square&, const Square&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  // A default Shape holds a Circle, the first alternative. The variant value-initialises it, so
  // radius starts at 0 even though it has no initialiser.
  std::variant<Circle, Square, Empty> v;
  friend bool operator==(const Shape&, const Shape&) = default;
};
// The tag shares one object with the variant's fields: a Circle of radius 3 is
// {"type":"circle","radius":3}. The first name of each alternative is the JSON tag, the second the
// debug name.
constexpr auto describe(Tag<Shape>) {
  using S = Shape;
  using namespace schema;
  return tagged<S>("Shape", "type",
                   alt<S::Circle>("circle", "Circle", req("radius", &S::Circle::radius)),
                   alt<S::Square>("square", "Square", req("side", &S::Square::side),
                                  def("label", &S::Square::label)),
                   unit_alt<S::Empty>("empty", "Empty"));
}

// Externally tagged: struct, unit, newtype and field-less struct variants.
struct Op {
  struct Create {
    std::string path;
    std::string content;
    friend bool operator==(const Create&, const Create&) = default;
  };
  struct Remove {
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  struct Rename {
    std::string to;
    friend bool operator==(const Rename&, const Rename&) = default;
  };
  struct Touch {
    friend bool operator==(const Touch&, const Touch&) = default;
  };
  std::variant<Create, Remove, Rename, Touch> v;
  friend bool operator==(const Op&, const Op&) = default;
};
// The variant name is the outer key here, so Rename{"b"} is {"Rename":"b"} with no "to" key, and
// Create holds an object under "Create". Remove and Touch are both empty structs in C++, but
// Remove is a unit variant, whereas Touch is a struct variant with no fields.
constexpr auto describe(Tag<Op>) {
  using O = Op;
  using namespace schema;
  return external<O>("Op",
                     alt<O::Create>("Create", "Create", req("path", &O::Create::path),
                                    def("content", &O::Create::content).omit_if_empty()),
                     unit_alt<O::Remove>("Remove", "Remove"),
                     newtype_alt<O::Rename, &O::Rename::to>("Rename", "Rename"),
                     alt<O::Touch>("Touch", "Touch"));
}

struct Holder {
  Shape shape;
  std::optional<Item> item;
  // An ordered map keeps its keys sorted, so tests can compare output with a fixed string.
  std::map<std::string, Color> colors;
  friend bool operator==(const Holder&, const Holder&) = default;
};
constexpr auto describe(Tag<Holder>) {
  using H = Holder;
  using namespace schema;
  return record<H>("Holder", req("shape", &H::shape), def("item", &H::item),
                   def("colors", &H::colors));
}

// Flattened records.
struct Detail {
  Code code = Code::Lost;
  std::vector<std::string> authors;
  friend bool operator==(const Detail&, const Detail&) = default;
};
constexpr auto describe(Tag<Detail>) {
  using D = Detail;
  using namespace schema;
  return record<D>("Detail", req("code", &D::code), def("authors", &D::authors).omit_if_empty());
}

struct Carrier {
  Detail detail;
  std::string id;
  std::uint64_t seq = 0;
  friend bool operator==(const Carrier&, const Carrier&) = default;
};
// The keys of Detail stand beside id and seq in one object, as in
// {"code":"lost","id":"id","seq":2}. A Carrier field named "code" or "authors" would therefore
// clash with them.
constexpr auto describe(Tag<Carrier>) {
  using C = Carrier;
  using namespace schema;
  return record<C>("Carrier", flatten("detail", &C::detail), req("id", &C::id),
                   def("seq", &C::seq));
}

struct Refusal {
  std::string reason;
  std::optional<Detail> detail;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
// With no detail, the object holds just "reason"; there is no "detail" key in either case.
constexpr auto describe(Tag<Refusal>) {
  using R = Refusal;
  using namespace schema;
  return record<R>("Refusal", req("reason", &R::reason), flatten_optional("detail", &R::detail));
}

// Tagged values inside the body of an internally tagged enum, beside one
// outside it, and beside a flattened record.
struct Frame {
  struct Drawn {
    Shape shape;
    std::vector<Shape> more;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  struct Blank {
    friend bool operator==(const Blank&, const Blank&) = default;
  };
  std::variant<Drawn, Blank> v;
  friend bool operator==(const Frame&, const Frame&) = default;
};
// The tag key is "kind", while the Shape inside uses "type" in its own object:
// {"kind":"drawn","shape":{"type":"circle","radius":1}}. The two tags thus sit at different
// levels.
constexpr auto describe(Tag<Frame>) {
  using F = Frame;
  using namespace schema;
  return tagged<F>(
      "Frame", "kind",
      alt<F::Drawn>("drawn", "Drawn", req("shape", &F::Drawn::shape), def("more", &F::Drawn::more)),
      unit_alt<F::Blank>("blank", "Blank"));
}

struct Scene {
  Frame frame;
  Shape shape;
  friend bool operator==(const Scene&, const Scene&) = default;
};
constexpr auto describe(Tag<Scene>) {
  using S = Scene;
  using namespace schema;
  return record<S>("Scene", req("frame", &S::frame), req("shape", &S::shape));
}

struct Stamp {
  Detail detail;
  Shape shape;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
constexpr auto describe(Tag<Stamp>) {
  using S = Stamp;
  using namespace schema;
  return record<S>("Stamp", flatten("detail", &S::detail), req("shape", &S::shape));
}

// A record without an array form.
struct Tally {
  std::string name;
  std::uint64_t n = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};
// object_only refuses the positional form, so ["a",3] fails where {"name":"a","n":3} reads.
constexpr auto describe(Tag<Tally>) {
  using T = Tally;
  using namespace schema;
  return record<T>("Tally", req("name", &T::name), def("n", &T::n)).object_only();
}

// A record whose checks run after reading; the error name differs.
struct Range {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const Range&, const Range&) = default;
};
constexpr auto describe(Tag<Range>) {
  using R = Range;
  using namespace schema;
  // The unary plus turns the lambda into a plain function pointer, which works only while it
  // captures nothing.
  return record<R>("Range", req("lo", &R::lo), req("hi", &R::hi))
      .error_name("Span")
      .after_read(+[](Range& r) -> base::Status {
        // Equal bounds pass: lo 2 and hi 2 are accepted, while lo 3 and hi 2 give "lo above hi".
        // The check needs both fields, so it cannot run while they are still being read.
        if (r.lo > r.hi) return base::Error("lo above hi");
        return {};
      });
}

// Reads `input` as T on the text path: "ok" or the error text.
template <class T>
std::string text_outcome(std::string_view input) {
  // Parsed values are dropped; only success or the full error text, with any position it carries,
  // is left to compare.
  auto r = from_text<T>(input);
  return r.ok() ? "ok" : r.error().to_string();
}

}  // namespace norle::json::testing
