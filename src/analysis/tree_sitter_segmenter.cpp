#include "norle/analysis/tree_sitter_segmenter.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "comment_kinds.h"
#include "language_rules.h"
#include "norle/analysis/symbol_ids.h"
#include "segment_cutter.h"
#include "segment_steps.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;
using protocol::SegmentKind;

using Kind = TreeSitterFailure::Kind;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool starts_with_bom(std::string_view content) { return content.starts_with(kByteOrderMark); }

// Where "<leading>" ends: after the last line feed of the white space that
// opens the file (after a byte-order mark).
std::uint32_t leading_end(std::string_view content) {
  std::size_t start = starts_with_bom(content) ? kByteOrderMark.size() : 0;
  std::size_t end = start;
  for (std::size_t q = start; q < content.size(); ++q) {
    char c = content[q];
    if (c == '\n') {
      end = q + 1;
    } else if (c != '\t' && c != '\f' && c != '\r' && c != ' ') {
      break;
    }
  }
  return static_cast<std::uint32_t>(end);
}

// How well a grammar read a text, best first.
enum class Reading : std::uint8_t {
  Clean,
  ErrorsBelowTop,  // segmented, status parsed_with_errors
  Failed,          // no tree, or an error or missing node under the root
  Unsupported,     // the runtime refuses the grammar's ABI
};

struct Parse {
  TreeHandle tree;  // null unless Clean or ErrorsBelowTop
  Reading reading = Reading::Failed;
};

Parse parse(GrammarEntry grammar, std::string_view text) {
  const TSLanguage* language = grammar();
  std::uint32_t abi = ts_language_abi_version(language);
  ParserHandle parser(ts_parser_new());
  if (abi < 13 || abi > 15 || !ts_parser_set_language(parser.get(), language)) {
    return {nullptr, Reading::Unsupported};
  }
  TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(),
                                         static_cast<std::uint32_t>(text.size())));
  if (!tree) return {nullptr, Reading::Failed};
  TSNode root = ts_tree_root_node(tree.get());
  if (!ts_node_has_error(root)) return {std::move(tree), Reading::Clean};
  if (has_error_child(root)) return {nullptr, Reading::Failed};
  return {std::move(tree), Reading::ErrorsBelowTop};
}

Segment trivia(std::string_view path, std::string_view name, std::string_view text) {
  return Segment::new_leaf(SegmentKind::Trivia, trivia_id(path, name), std::string(text),
                           std::nullopt);
}

// Whether `segments` render as the text at `rest`'s front, which loses what
// they matched; compared piece by piece, not rendered.
bool render_matches(const std::vector<Segment>& segments, std::string_view& rest) {
  auto take = [&](std::string_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  for (const Segment& segment : segments) {
    if (!take(segment.text) || !render_matches(segment.children, rest) || !take(segment.footer)) {
      return false;
    }
  }
  return true;
}

bool renders_as(const std::vector<Segment>& segments, std::string_view content) {
  return render_matches(segments, content) && content.empty();
}

}  // namespace

bool retries_with_jsx(std::string_view path, Language language) {
  return language == Language::TypeScript &&
         (path.ends_with(".js") || path.ends_with(".mjs") || path.ends_with(".cjs"));
}

TreeSitterOutcome cut_with_tree_sitter(std::string_view path, std::string_view content,
                                       Language language) {
  GrammarEntry grammar = grammar_for_language(language);
  if (!grammar) return TreeSitterFailure{Kind::Unsupported, {}};

  FileState state;
  state.path = normalize_segment_path(path);
  state.status = FileStatus::Parsed;
  if (content.empty()) return state;
  if (content.size() > kMaxTreeSitterBytes) {
    return TreeSitterFailure{Kind::FailedWith,
                             "larger than " + std::to_string(kMaxTreeSitterBytes) + " bytes"};
  }

  // The mark is parsed as blanks, so tree offsets are content offsets.
  std::string blanked;
  std::string_view parse_text = content;
  if (starts_with_bom(content)) {
    blanked = content;
    blanked.replace(0, kByteOrderMark.size(), "   ");
    parse_text = blanked;
  }

  Parse parsed = parse(grammar, parse_text);
  if ((parsed.reading == Reading::ErrorsBelowTop || parsed.reading == Reading::Failed) &&
      retries_with_jsx(path, language)) {
    Parse jsx = parse(grammar_for_language(Language::Tsx), parse_text);
    if (jsx.reading < parsed.reading) {
      parsed = std::move(jsx);
      language = Language::Tsx;
    }
  }
  if (parsed.reading == Reading::Unsupported) return TreeSitterFailure{Kind::Unsupported, {}};
  if (parsed.reading == Reading::Failed) return TreeSitterFailure{Kind::Failed, {}};
  if (parsed.reading == Reading::ErrorsBelowTop) state.status = FileStatus::ParsedWithErrors;
  TSNode root = ts_tree_root_node(parsed.tree.get());

  // The top level is listed once, for the items and for the comment index.
  std::vector<TSNode> top_level;
  for_each_child(root, [&](TSNode child) { top_level.push_back(child); });
  std::vector<TSNode> items;
  for (TSNode child : top_level) {
    if (ts_node_is_named(child) && is_item_node(child, language)) items.push_back(child);
  }
  SegmentContext context{state.path, content,
                         CommentIndex(root, std::move(top_level), comment_kinds(language)),
                         language};

  if (items.empty()) {
    state.segments.push_back(trivia(state.path, "<leading>", content));
  } else {
    std::uint32_t start = leading_end(content);
    auto size = static_cast<std::uint32_t>(content.size());
    CutParent top{std::nullopt, member_separator(language), false, 0};
    base::Result<CutSegments> cut = cut_segments(context, items, start, size, top);
    if (!cut) return TreeSitterFailure{Kind::FailedWith, cut.error().to_string()};
    // The states keep this list as long as they live: it is made at its
    // exact size, not grown by the trivia around the items.
    const bool leading = start > 0;
    const bool trailing = cut->end < size;
    std::vector<protocol::Segment>& items_cut = cut->segments;
    if (!leading && !trailing && items_cut.size() == items_cut.capacity()) {
      state.segments = std::move(items_cut);
    } else {
      state.segments.reserve(items_cut.size() + (leading ? 1 : 0) + (trailing ? 1 : 0));
      if (leading) {
        state.segments.push_back(trivia(state.path, "<leading>", content.substr(0, start)));
      }
      std::ranges::move(items_cut, std::back_inserter(state.segments));
      if (trailing) {
        state.segments.push_back(trivia(state.path, "<trailing>", content.substr(cut->end)));
      }
    }
  }

  // Naming changes no text: the render is checked before it.
  if (!renders_as(state.segments, content)) {
    return TreeSitterFailure{Kind::FailedWith, "render mismatch"};
  }
  return state;
}

TreeSitterOutcome segment_with_tree_sitter(std::string_view path, std::string_view content,
                                           Language language, const FileState* previous) {
  TreeSitterOutcome outcome = cut_with_tree_sitter(path, content, language);
  if (FileState* state = std::get_if<FileState>(&outcome)) assign_symbol_ids(*state, previous);
  return outcome;
}

}  // namespace norle::analysis
