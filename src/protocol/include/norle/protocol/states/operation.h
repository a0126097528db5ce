// Operations: the steps of a change, at file and at symbol level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/decision_record.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// Paths and files are canonical file keys. `base_hash` is the hash of the
// target in the state the operation was made against; `seen_hash` the hash
// of the target as its author last saw it, which takes no part in the
// changeset id. TextEdit is the legacy edit by line and column range, kept
// so that old records read.
struct Operation {
  struct FileCreate {
    std::string path;
    std::string content;
    std::optional<Hash> blob;  // a stored blob holding the content
    std::optional<Hash> seen_hash;
    friend bool operator==(const FileCreate&, const FileCreate&) = default;
  };
  struct FileDelete {
    std::string path;
    std::optional<Hash> base_hash;
    friend bool operator==(const FileDelete&, const FileDelete&) = default;
  };
  struct FileMove {
    std::string from;
    std::string to;
    friend bool operator==(const FileMove&, const FileMove&) = default;
  };
  struct TextEdit {
    std::string path;
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    std::string content;
    std::optional<std::string> hash;  // carried as read, not interpreted
    std::optional<std::string> tag;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
  };
  struct ThreadAdd {
    std::string file;
    std::string symbol;
    std::string entry;
    std::string date;
    friend bool operator==(const ThreadAdd&, const ThreadAdd&) = default;
  };
  struct SymbolEdit {
    SymbolId id;
    Hash base_hash;
    std::string new_text;
    std::optional<std::string> new_footer;
    std::optional<Hash> seen_hash;
    friend bool operator==(const SymbolEdit&, const SymbolEdit&) = default;
  };
  struct SymbolAdd {
    std::optional<SymbolId> parent;  // the symbol the new one goes into
    std::string file;
    std::optional<SymbolId> after;  // the symbol the new one follows
    std::string text;
    std::optional<Hash> seen_hash;
    friend bool operator==(const SymbolAdd&, const SymbolAdd&) = default;
  };
  struct SymbolRemove {
    SymbolId id;
    Hash base_hash;
    std::optional<Hash> seen_hash;
    friend bool operator==(const SymbolRemove&, const SymbolRemove&) = default;
  };
  struct SymbolRename {
    SymbolId id;
    Hash base_hash;
    std::string new_name;
    std::string new_text;
    friend bool operator==(const SymbolRename&, const SymbolRename&) = default;
  };
  struct SymbolMove {
    SymbolId id;
    Hash base_hash;
    std::string to_file;
    std::optional<SymbolId> after;
    friend bool operator==(const SymbolMove&, const SymbolMove&) = default;
  };
  struct DecisionAdd {
    DecisionRecord decision;
    friend bool operator==(const DecisionAdd&, const DecisionAdd&) = default;
  };

  // The alternative's index is the variant's index (FileCreate 0 ...
  // DecisionAdd 10).
  std::variant<FileCreate, FileDelete, FileMove, TextEdit, ThreadAdd, SymbolEdit, SymbolAdd,
               SymbolRemove, SymbolRename, SymbolMove, DecisionAdd>
      v;

  // The ids of the symbols the operation touches: the whole-file id of a
  // created or deleted file, of both paths of a file move (from, then to)
  // and of a SymbolAdd's file; the `id` of the other symbol operations;
  // none for TextEdit, ThreadAdd and DecisionAdd.
  std::vector<SymbolId> touched_symbols() const;
  // The files it touches: a move's two paths (from, then to; for SymbolMove
  // the id's file, then to_file), a TextEdit's path, otherwise the files of
  // its touched symbols.
  std::vector<std::string> touched_files() const;

  friend bool operator==(const Operation&, const Operation&) = default;
};

// The one-member form {"<Variant>": {<fields>}}, the variant's name as the
// key. Written: FileCreate's content is left out when empty; blob, every
// seen_hash, FileDelete's base_hash and SymbolEdit's new_footer when
// absent; TextEdit's hash and tag, SymbolAdd's parent and after and
// SymbolMove's after are written as null when absent. Read: every key a
// writer may leave out defaults (null reads as absent where a writer may
// write it); TextEdit's hash and tag may be left out of the object but the
// array form must hold all eight values; the positions are counts
// ("usize").
template <std::same_as<Operation> O>
constexpr auto describe(json::Tag<O>) {
  using namespace json::schema;
  return external<O>(
      "Operation",
      alt<typename O::FileCreate>("FileCreate", "FileCreate", req("path", &O::FileCreate::path),
                                  def("content", &O::FileCreate::content).omit_if_empty(),
                                  def("blob", &O::FileCreate::blob).omit_if_none(),
                                  def("seen_hash", &O::FileCreate::seen_hash).omit_if_none()),
      alt<typename O::FileDelete>("FileDelete", "FileDelete", req("path", &O::FileDelete::path),
                                  def("base_hash", &O::FileDelete::base_hash).omit_if_none()),
      alt<typename O::FileMove>("FileMove", "FileMove", req("from", &O::FileMove::from),
                                req("to", &O::FileMove::to)),
      alt<typename O::TextEdit>("TextEdit", "TextEdit", req("path", &O::TextEdit::path),
                                req<json::AsSize>("start_line", &O::TextEdit::start_line),
                                req<json::AsSize>("start_col", &O::TextEdit::start_col),
                                req<json::AsSize>("end_line", &O::TextEdit::end_line),
                                req<json::AsSize>("end_col", &O::TextEdit::end_col),
                                req("content", &O::TextEdit::content),
                                opt("hash", &O::TextEdit::hash), opt("tag", &O::TextEdit::tag)),
      alt<typename O::ThreadAdd>("ThreadAdd", "ThreadAdd", req("file", &O::ThreadAdd::file),
                                 req("symbol", &O::ThreadAdd::symbol),
                                 req("entry", &O::ThreadAdd::entry),
                                 req("date", &O::ThreadAdd::date)),
      alt<typename O::SymbolEdit>("SymbolEdit", "SymbolEdit", req("id", &O::SymbolEdit::id),
                                  req("base_hash", &O::SymbolEdit::base_hash),
                                  req("new_text", &O::SymbolEdit::new_text),
                                  def("new_footer", &O::SymbolEdit::new_footer).omit_if_none(),
                                  def("seen_hash", &O::SymbolEdit::seen_hash).omit_if_none()),
      alt<typename O::SymbolAdd>("SymbolAdd", "SymbolAdd", def("parent", &O::SymbolAdd::parent),
                                 req("file", &O::SymbolAdd::file),
                                 def("after", &O::SymbolAdd::after),
                                 req("text", &O::SymbolAdd::text),
                                 def("seen_hash", &O::SymbolAdd::seen_hash).omit_if_none()),
      alt<typename O::SymbolRemove>("SymbolRemove", "SymbolRemove", req("id", &O::SymbolRemove::id),
                                    req("base_hash", &O::SymbolRemove::base_hash),
                                    def("seen_hash", &O::SymbolRemove::seen_hash).omit_if_none()),
      alt<typename O::SymbolRename>("SymbolRename", "SymbolRename", req("id", &O::SymbolRename::id),
                                    req("base_hash", &O::SymbolRename::base_hash),
                                    req("new_name", &O::SymbolRename::new_name),
                                    req("new_text", &O::SymbolRename::new_text)),
      alt<typename O::SymbolMove>("SymbolMove", "SymbolMove", req("id", &O::SymbolMove::id),
                                  req("base_hash", &O::SymbolMove::base_hash),
                                  req("to_file", &O::SymbolMove::to_file),
                                  def("after", &O::SymbolMove::after)),
      alt<typename O::DecisionAdd>("DecisionAdd", "DecisionAdd",
                                   req("decision", &O::DecisionAdd::decision)));
}
NORLE_JSON_DECLARE(Operation);

}  // namespace norle::protocol
