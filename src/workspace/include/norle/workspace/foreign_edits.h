// Telling this session's edits on disk apart from other sessions' drafts
// rendered there: all sessions of a checkout share its files.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/workspace/other_drafts.h"

namespace norle::workspace {

class WorkspaceImpl;

// Repository path to the bytes on disk, or none for a file deleted on disk.
using ChangedFiles = std::map<std::string, std::optional<std::string>, std::less<>>;

struct ForeignEdits {
  // The changes on disk this session may take.
  ChangedFiles files;
  // In the order found: a path (the whole file on disk is another
  // session's version) or "<path>::<qualified path>".
  std::vector<std::string> left_out;
};

// Repository path to bytes held elsewhere, or none for a file deleted.
using TakenFiles = std::map<std::string, const std::optional<std::string>*, std::less<>>;

// ForeignEdits without copies of the bytes on disk: each file taken points
// at its bytes in the changed files it was split from, or at bytes made
// here.
struct ForeignTaken {
  TakenFiles files;
  std::list<std::optional<std::string>> made;
  std::vector<std::string> left_out;
};

// A file taken without the other sessions' edits in it.
struct TakenFile {
  std::string content;
  // The qualified paths put back to this session's version.
  std::vector<std::string> left_out;
};

// Qualified path to the full text of its segment (children and footer
// included), depth first; the first segment of a path wins.
SymbolTexts segment_texts_by_symbol(const std::vector<protocol::Segment>& segments);

// Each content segmented against `view_file` (may be null); a content that
// fails or is not split into symbols is dropped.
std::vector<protocol::FileState> segment_other_versions(const protocol::FileState* view_file,
                                                        std::string_view path,
                                                        const std::vector<std::string>& contents,
                                                        const engine::ObjectStore& store);

// The sessions of `sessions`, in their order, other than this one, whose
// draft of `ws` has an operation touching a path `accepts`; unreadable
// drafts are passed over.
std::vector<std::string> read_drafts_of(std::vector<std::string> sessions,
                                        const WorkspaceImpl& workspace, std::string_view ws,
                                        const std::function<bool(std::string_view)>& accepts);

// "'<path>' is not in '<ws>'"
base::Error not_in_workstream(std::string_view path, std::string_view ws);

}  // namespace norle::workspace
