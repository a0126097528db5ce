/*
 * Decides what to take from a file on disk when some of its changes match drafts of other agents.
 * The disk version, the agent's own version and the other versions are split into symbols and
 * compared by text. Symbols whose change matches another draft become candidates, and each is put
 * back to the agent's own version in a copy of the disk content. If the disk or own version can't
 * be split, the disk content is taken whole.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk_bookkeeping.h"
#include "foreign_edits.h"
#include "norle/engine/state_build.h"
#include "norle/store/checkout/symbol_merge.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

void collect_texts(const std::vector<protocol::Segment>& segments, SymbolTexts& texts) {
  for (const protocol::Segment& segment : segments) {
    // The first symbol with a given path wins, and later duplicates are ignored.
    if (segment.id && !texts.contains(segment.id->qualified_path)) {
      std::string text;
      segment.render_into(text);
      texts.emplace(segment.id->qualified_path, std::move(text));
    }
    // Outside the condition on purpose: a segment without an id, or a duplicate, can still contain
    // symbols of its own.
    collect_texts(segment.children, texts);
  }
}

// The file state of `bytes` when it is split into symbols.
std::optional<protocol::FileState> symbol_form(const protocol::FileState* previous,
                                               std::string_view path, std::string_view bytes,
                                               const engine::ObjectStore& store) {
  base::Result<protocol::FileState> form =
      engine::file_state_from_content(previous, path, bytes, store);
  // A failed build and a file that is not split into symbols give the same answer. Parsing with
  // errors is good enough, since there are still segments to compare.
  if (!form.ok()) return std::nullopt;
  if (form->status != protocol::FileStatus::Parsed &&
      form->status != protocol::FileStatus::ParsedWithErrors) {
    return std::nullopt;
  }
  return std::move(form).value();
}

// The error's outermost text, without what it was caused by.
std::string own_text(const base::Error& error) {
  return error.contexts().empty() ? error.root_message() : error.contexts().back();
}

}  // namespace

SymbolTexts segment_texts_by_symbol(const std::vector<protocol::Segment>& segments) {
  SymbolTexts texts;
  collect_texts(segments, texts);
  return texts;
}

// Versions that can't be split are dropped, so the result can be shorter than `contents` and its
// positions need not match.
std::vector<protocol::FileState> segment_other_versions(const protocol::FileState* view_file,
                                                        std::string_view path,
                                                        const std::vector<std::string>& contents,
                                                        const engine::ObjectStore& store) {
  std::vector<protocol::FileState> forms;
  for (const std::string& content : contents) {
    if (std::optional<protocol::FileState> form = symbol_form(view_file, path, content, store)) {
      forms.push_back(std::move(*form));
    }
  }
  return forms;
}

TakenFile WorkspaceImpl::include_unattributed_edits(const protocol::WorkstreamState& view,
                                                    std::string_view path, std::string_view own,
                                                    std::string_view disk,
                                                    const std::vector<std::string>& others) const {
  const protocol::FileState* previous = file_of(view.files, path).get();
  const std::optional<protocol::FileState> own_form =
      symbol_form(previous, path, own, object_store_);
  const std::optional<protocol::FileState> disk_form =
      symbol_form(previous, path, disk, object_store_);
  TakenFile taken{std::string(disk), {}};
  if (!own_form || !disk_form) return taken;

  std::vector<SymbolTexts> other_texts;
  for (const protocol::FileState& form :
       segment_other_versions(previous, path, others, object_store_)) {
    other_texts.push_back(segment_texts_by_symbol(form.segments));
  }
  const SymbolTexts own_texts = segment_texts_by_symbol(own_form->segments);
  const SymbolTexts disk_texts = segment_texts_by_symbol(disk_form->segments);
  std::vector<std::string> candidates;
  // Two passes are needed: a removed symbol has no segment in the disk version, so removals are
  // looked for from the agent's own segments. Both passes add to the same list.
  edits_matching_other_drafts(disk_form->segments, own_texts, other_texts, candidates);
  removals_matching_other_drafts(own_form->segments, disk_texts, other_texts, candidates);
  if (candidates.empty()) return taken;

  const std::string key(path);
  // Starts as the disk content and is changed step by step. The agent's own version is the source,
  // so resolving a target here undoes a change on disk.
  engine::Contents result{{key, std::string(disk)}};
  const engine::Contents own_contents{{key, std::string(own)}};
  for (std::string& candidate : candidates) {
    const base::Status put_back =
        store::resolve_add_target(object_store_, view, result, own_contents, path, candidate);
    // Each candidate stands alone: one that can't be put back stays as on disk and is announced,
    // and the rest are still tried. The name is moved away only on success, because the notice
    // needs it.
    if (put_back.ok()) {
      taken.left_out.push_back(std::move(candidate));
      continue;
    }
    push_notice(NoticeKind::IncludedAsOnDisk, {key},
                "Could not tell " + key + "::" + candidate + " apart from another agent's draft (" +
                    own_text(put_back.error()) + "); it is included as it is on disk.");
  }
  const auto content = result.find(key);
  // If the path is no longer in the result, the disk content set at the start remains.
  if (content != result.end()) taken.content = std::move(content->second);
  return taken;
}

}  // namespace norle::workspace
