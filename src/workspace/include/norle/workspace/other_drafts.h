// Comparing the files on disk with other sessions' drafts: the keys that
// differ between two sets of contents, and two walks over segment trees
// that find the symbols matching another draft's version.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "norle/engine/state_build.h"
#include "norle/protocol/states/segment.h"

namespace norle::workspace {

// A symbol's qualified path to its full text.
using SymbolTexts = std::map<std::string, std::string, std::less<>>;

// The keys whose entries differ: in one map only, or with other bytes.
std::set<std::string, std::less<>> changed_keys(const engine::Contents& a,
                                                const engine::Contents& b);

// Appends to `out` the qualified path of every symbol whose full text is
// not the one in `base_texts` but equals the one in some map of
// `other_texts` (the first that has the path decides only when its text
// matches); a matched or unchanged symbol's children are not visited.
void edits_matching_other_drafts(const std::vector<protocol::Segment>& segments,
                                 const SymbolTexts& base_texts,
                                 const std::vector<SymbolTexts>& other_texts,
                                 std::vector<std::string>& out);

// Appends to `out` the qualified path of every symbol that `new_texts`
// lacks while at least one map of `other_texts` lacks it too; without
// other maps nothing. Symbols still present are searched inside.
void removals_matching_other_drafts(const std::vector<protocol::Segment>& segments,
                                    const SymbolTexts& new_texts,
                                    const std::vector<SymbolTexts>& other_texts,
                                    std::vector<std::string>& out);

}  // namespace norle::workspace
