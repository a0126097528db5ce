/*
 * Finds where changes made on one side also appear in other drafts. One function diffs two content
 * maps by key; the other two walk a segment tree and append to the caller's list the paths whose
 * edit or removal at least one other draft shares. Both walks stop at a path they report, so a
 * reported container's members are not listed as well.
 */
#include "other_drafts.h"

#include <algorithm>

namespace norle::workspace {

namespace {

// A path missing from `texts` is no match, so a symbol the base lacks counts as edited.
bool has_text(const SymbolTexts& texts, std::string_view path, std::string_view text) {
  const auto found = texts.find(path);
  return found != texts.end() && found->second == text;
}

}  // namespace

std::set<std::string, std::less<>> changed_keys(const engine::Contents& a,
                                                const engine::Contents& b) {
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, bytes] : a) {
    // This pass finds keys that are gone from `b` or have other bytes there; the next adds those
    // only `b` has.
    const auto other = b.find(key);
    if (other == b.end() || other->second != bytes) keys.insert(key);
  }
  for (const auto& [key, bytes] : b) {
    if (!a.contains(key)) keys.insert(key);
  }
  return keys;
}

void edits_matching_other_drafts(const std::vector<protocol::Segment>& segments,
                                 const SymbolTexts& base_texts,
                                 const std::vector<SymbolTexts>& other_texts,
                                 std::vector<std::string>& out) {
  std::string text;
  for (const protocol::Segment& segment : segments) {
    if (!segment.id) continue;
    const std::string& path = segment.id->qualified_path;
    text.clear();
    segment.render_into(text);
    // A container renders with its children, so equal text means nothing below it changed either.
    if (has_text(base_texts, path, text)) continue;
    if (std::ranges::any_of(
            other_texts, [&](const SymbolTexts& other) { return has_text(other, path, text); })) {
      out.push_back(path);
      continue;
    }
    // A container edited in two places may match no draft as a whole while one of its members
    // still does.
    edits_matching_other_drafts(segment.children, base_texts, other_texts, out);
  }
}

void removals_matching_other_drafts(const std::vector<protocol::Segment>& segments,
                                    const SymbolTexts& new_texts,
                                    const std::vector<SymbolTexts>& other_texts,
                                    std::vector<std::string>& out) {
  for (const protocol::Segment& segment : segments) {
    if (!segment.id) continue;
    const std::string& path = segment.id->qualified_path;
    // The symbol is still there, so only its members can have been removed.
    if (new_texts.contains(path)) {
      removals_matching_other_drafts(segment.children, new_texts, other_texts, out);
    } else if (std::ranges::any_of(
                   other_texts, [&](const SymbolTexts& other) { return !other.contains(path); })) {
      out.push_back(path);
    }
  }
}

}  // namespace norle::workspace
