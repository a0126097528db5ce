// The anchor that ties a decision record to one symbol, and the paths of
// decision record files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"

namespace norle::protocol {

// `file` and `symbol` are the file and qualified path of the symbol's id;
// the hashes are 64 lower-case hex digits.
struct Anchor {
  std::string file;
  std::string symbol;
  SymbolKind kind = SymbolKind::Function;
  std::string body_hash;
  std::optional<std::string> sig_hash;
  std::optional<std::string> shape_hash;

  // None for a segment without an id; otherwise its id's parts, its body
  // hash, its signature hash when it has one, and its shape_hash().
  static std::optional<Anchor> from_segment(const Segment& segment);

  // "<file>::<symbol>".
  std::string label() const;

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// True exactly when `path` starts with ".norle/decisions/" and ends with
// ".toml".
bool is_decision_path(std::string_view path);

}  // namespace norle::protocol
