// Which node kinds of a grammar are comments: those whose name contains
// "comment". Looked up by symbol, so walking a tree compares no names.
#pragma once

#include <tree_sitter/api.h>

#include <vector>

#include "norle/analysis/language.h"

namespace norle::analysis {

class CommentKinds {
 public:
  explicit CommentKinds(GrammarEntry grammar);

  bool is_comment(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < comment_.size() && comment_[symbol];
  }

 private:
  std::vector<bool> comment_;  // by symbol, aliases included
};

// The comment kinds of the language's grammar, built once per process (no
// kind is a comment for a language without a grammar). Thread-safe.
const CommentKinds& comment_kinds(Language language);

}  // namespace norle::analysis
