// What adding decided for one file whose copy on disk may be older than
// the workstream's head.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/values/hash.h"

namespace norle::workspace {

class WorkspaceImpl;

// An edit made on an older copy of a symbol the workstream changed since.
struct CopyConflict {
  protocol::SymbolId symbol;
  // The symbol's version in the copy; both hashes zero when the copy did
  // not have it.
  protocol::SeenVersion copy_version;

  friend bool operator==(const CopyConflict&, const CopyConflict&) = default;
};

struct FileOutcome {
  std::vector<CopyConflict> conflicts;
  // Notes for the user, one per edit made on an older copy.
  std::vector<std::string> messages;
  // The symbols (or the whole-file pseudo-symbol) that keep the
  // workstream's version.
  std::vector<protocol::SymbolId> kept;
  // The bytes to take; none when the file is to be absent.
  std::optional<std::string> content;
  // A copy head was found and it is not the workstream's head.
  bool copy_is_older = false;
  // The head the copy was rendered from; meaningful when copy_is_older.
  protocol::Hash copy_head;

  friend bool operator==(const FileOutcome&, const FileOutcome&) = default;
};

// An outcome whose content is left out where it is the bytes on disk.
struct OlderCopyDecision {
  FileOutcome outcome;
  // The content to take is the bytes on disk; `outcome.content` is unset.
  bool as_on_disk = true;
};

// Repository path to its outcome.
using FileOutcomes = std::map<std::string, FileOutcome, std::less<>>;

// Where the copies on disk of files the disk index has no record of were
// rendered from: the session's rendered head when it is on `ws`, else the
// disk marker's view when it is on `ws` at its head or a state of its
// history; none when neither tells (read errors included).
std::optional<protocol::Hash> unrecorded_copy_head(const WorkspaceImpl& workspace,
                                                   std::string_view ws,
                                                   const protocol::WorkstreamMeta& meta);

}  // namespace norle::workspace
