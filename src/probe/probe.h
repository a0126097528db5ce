// norle-probe: reads one JSON document as a described type on one of the
// three reading paths and reports what came of it.
//
// Every described type is registered by name in one of the parts of the
// registry (registry_<what they hold>.cpp, see registry_parts.h), one line per type:
// `probe::entry<SymbolId>("SymbolId")`, or `probe::entry_read_only<T>("T")`
// for a type whose values cannot be made at random (its reader checks more
// than each field's form).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "generate.h"
#include "norle/base/mutator.h"
#include "norle/json/json.h"
#include "norle/json/read_value.h"

namespace norle::probe {

enum class Path : std::uint8_t { Text, Buffered, Value };

// "text", "buffered" or "value"; false for any other name.
bool parse_path(std::string_view name, Path& out);

// The report on one document: "ok", the diagnostic text, the compact and
// the pretty JSON written back, each followed by a line feed; or "error"
// and the error text, each followed by a line feed. `ok` tells which.
struct Report {
  bool ok = false;
  std::string text;
};

struct Entry {
  std::string_view name;
  Report (*read)(Path path, std::string_view input);
  // Writes a value generated from `seed` compact, pretty and in value form
  // and reads each back on every path; false with a description of the
  // first mismatch or error. Null for a read-only entry.
  bool (*round_trip)(std::uint64_t seed, std::string& failure);
  // For an enum: writes each of its values or alternatives and reads it
  // back the same way; false with the first mismatch. Null for others.
  bool (*every_variant)(std::string& failure);
  // Reads `rounds` random mutations of the compact text of values
  // generated from `seed` on every path: each read ends in a value that
  // writes back to a text reading as the same value, or in an error
  // carrying its json::Error; false with the first input that does not.
  bool (*mutated_reads)(std::uint64_t seed, int rounds, std::string& failure);
};

// The registered types, in registration order.
std::span<const Entry> entries();
// The entry named `name`, or null.
const Entry* find_entry(std::string_view name);

template <class T>
Report read_as(Path path, std::string_view input) {
  base::Result<T> got = [&]() -> base::Result<T> {
    switch (path) {
      case Path::Text:
        return json::from_text<T>(input);
      case Path::Buffered: {
        auto content = json::parse_content(input);
        if (!content.ok()) return std::move(content).error();
        return json::from_content<T>(std::move(*content));
      }
      case Path::Value: {
        auto value = json::parse_value(input, json::Input::Text);
        if (!value.ok()) return std::move(value).error();
        return json::from_value<T>(std::move(*value));
      }
    }
    return base::Error("unknown path");
  }();
  Report report;
  if (!got.ok()) {
    report.text = "error\n" + got.error().to_string() + "\n";
    return report;
  }
  report.ok = true;
  report.text = "ok\n";
  json::write_diag(report.text, *got);
  report.text += '\n';
  json::to_compact(*got, report.text);
  report.text += '\n';
  json::to_pretty(*got, report.text);
  report.text += '\n';
  return report;
}

// Writes `original` compact, pretty and in value form and reads each back
// on every path; false with a description of the first mismatch or error.
template <class T>
bool writes_and_reads_back(const T& original, std::string& failure) {
  std::string compact, pretty;
  json::to_compact(original, compact);
  json::to_pretty(original, pretty);
  auto check = [&](std::string_view how, base::Result<T> got) {
    if (got.ok() && *got == original) return true;
    failure = std::string(how) + " of " + compact + ": " +
              (got.ok() ? std::string("read back a different value") : got.error().to_string());
    return false;
  };
  if (!check("compact text", json::from_text<T>(compact))) return false;
  if (!check("pretty text", json::from_bytes<T>(pretty))) return false;
  auto content = json::parse_content(compact);
  if (!content.ok()) {
    failure = "buffered content of " + compact + ": " + content.error().to_string();
    return false;
  }
  if (!check("buffered content", json::from_content<T>(std::move(*content)))) return false;
  json::Value value = json::to_value(original);
  std::string from_value_text;
  json::write_compact(value, from_value_text);
  return check("value form " + from_value_text, json::from_value<T>(std::move(value)));
}

template <class T>
bool round_trip(std::uint64_t seed, std::string& failure) {
  Generator gen(seed);
  return writes_and_reads_back(gen.make<T>(), failure);
}

template <class T>
bool every_variant(std::string& failure) {
  using D = std::remove_cvref_t<decltype(json::description<T>)>;
  for (std::size_t i = 0; i < D::count; ++i) {
    Generator gen(i + 1);
    if (!writes_and_reads_back(gen.make_variant<T>(i), failure)) {
      failure = "variant " + std::to_string(i) + ": " + failure;
      return false;
    }
  }
  return true;
}

template <class T>
bool mutated_reads(std::uint64_t seed, int rounds, std::string& failure) {
  Generator gen(seed);
  base::Mutator mutator(seed);
  std::string original;
  for (int round = 0; round < rounds; ++round) {
    if (round % 64 == 0) {
      original.clear();
      json::to_compact(gen.make<T>(), original);
    }
    const std::string text = mutator.mutate(
        original, {"{", "}", "[", "]", ",", ":", "\"", "null", "0", "-1", "\"\"", "\\u00"});
    auto refused = [&](std::string_view how, const base::Error& error) {
      if (error.find<json::ErrorPayload>() != nullptr) return false;
      failure =
          std::string(how) + " of " + text + ": error without its JSON error: " + error.to_string();
      return true;
    };
    base::Result<T> got = json::from_text<T>(text);
    if (got.ok()) {
      std::string compact;
      json::to_compact(*got, compact);
      base::Result<T> again = json::from_text<T>(compact);
      if (!again.ok() || !(*again == *got)) {
        failure = "text " + text + " read, but its written form " + compact + " did not read back";
        return false;
      }
    } else if (refused("text", got.error())) {
      return false;
    }
    if (auto bytes = json::from_bytes<T>(text); !bytes.ok() && refused("bytes", bytes.error()))
      return false;
    if (auto content = json::parse_content(text); content.ok()) {
      auto read = json::from_content<T>(std::move(*content));
      if (!read.ok() && refused("buffered content", read.error())) return false;
    }
    if (auto value = json::parse_value(text, json::Input::Text); value.ok()) {
      auto read = json::from_value<T>(std::move(*value));
      if (!read.ok() && refused("value", read.error())) return false;
    }
  }
  return true;
}

// Described types are registered with their engines compiled elsewhere
// (NORLE_JSON_DECLARE), so that this registry stays cheap to compile.
template <class T>
constexpr auto every_variant_of() -> bool (*)(std::string&) {
  static_assert(json::Declared<T> || !json::Described<T>,
                "a registered type is declared with NORLE_JSON_DECLARE");
  if constexpr (json::Described<T>) {
    if constexpr (!json::schema::is_record<
                      std::remove_cvref_t<decltype(json::description<T>)>>::value)
      return &every_variant<T>;
  }
  return nullptr;
}

template <class T>
constexpr Entry entry(std::string_view name) {
  return Entry{name, &read_as<T>, &round_trip<T>, every_variant_of<T>(), &mutated_reads<T>};
}

template <class T>
constexpr Entry entry_read_only(std::string_view name) {
  return Entry{name, &read_as<T>, nullptr, every_variant_of<T>(), nullptr};
}

}  // namespace norle::probe
