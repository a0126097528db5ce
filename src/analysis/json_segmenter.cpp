/*
 * Cuts a JSON text into consecutive slices that cover it from the first byte to the last, using
 * the offsets from scan_json_document. A running position goes from the leading trivia through
 * cut_members, which recurses into nested objects, to the trailing trivia, so each slice starts
 * where the one before it ended. cut_json then compares the rendered segments with the input. Ids
 * are assigned before separators are named, because a separator's name is built from the final
 * name of the segment after it.
 */
#include "json_segmenter.h"

#include <utility>
#include <vector>

#include "json_scanner.h"
#include "norle/analysis/language.h"
#include "norle/analysis/symbol_ids.h"
#include "norle/base/error.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

// A placeholder until name_separators runs. No member can bear this name, as escape_json_key turns
// "<" into "%3C".
constexpr std::string_view kSeparator = "<sep>";

// Keeps a view and a reference, so content and path must outlive it. cut_json passes state.path,
// which has to be set before the cutting starts.
class MemberCutter {
 public:
  MemberCutter(std::string_view content, const std::string& path)
      : content_(content), path_(path) {}

  Segment trivia(std::string_view name, std::size_t from, std::size_t to) const {
    return Segment::new_leaf(SegmentKind::Trivia,
                             SymbolId{path_, std::string(name), SymbolKind::Trivia},
                             std::string(content_.substr(from, to - from)), std::nullopt);
  }

  // The segments cut_members appends for `object`: one per member and a
  // separator between two. The states keep the lists, so they are made at
  // their exact size.
  static std::size_t segment_count(const JsonObject& object) {
    // Three members give 3 + 2 = 5. The empty case is apart because 2 * 0 - 1 would wrap around.
    return object.members.empty() ? 0 : 2 * object.members.size() - 1;
  }

  // Appends the segments of the object's members, starting at `pos`, and
  // returns where the last member's value ends (`pos` without members).
  std::size_t cut_members(const JsonObject& object, std::size_t pos, const std::string* parent,
                          std::vector<Segment>& out) const {
    // The size already in `out` is added because the top-level list holds the leading trivia by
    // now.
    out.reserve(out.size() + segment_count(object));
    for (std::size_t i = 0; i < object.members.size(); ++i) {
      const JsonMember& member = object.members[i];
      if (i > 0) {
        const JsonMember& previous = object.members[i - 1];
        NORLE_CHECK_MSG(previous.comma, "comma between members");
        // previous.after is the offset of the comma. The slice itself starts at the previous
        // value's end, so a comment before the comma lands in the separator.
        std::size_t end = rest_of_line(content_, previous.after + 1);
        out.push_back(trivia(kSeparator, pos, end));
        pos = end;
      }
      // Escaping turns a dot inside a key into "%2E", so a plain dot in the path separates levels.
      std::string name =
          parent ? *parent + "." + escape_json_key(member.key) : escape_json_key(member.key);
      if (!member.nested) {
        out.push_back(Segment::new_leaf(SegmentKind::Symbol, property_id(std::move(name)),
                                        slice(pos, member.value_end), std::nullopt));
      } else {
        std::size_t head_end = rest_of_line(content_, member.nested->open + 1);
        std::vector<Segment> children;
        // The children read `name` through the pointer, so they must be cut before it is moved
        // into the id below.
        std::size_t children_end = cut_members(*member.nested, head_end, &name, children);
        // The footer runs from the last child's end through "}". For {} on one line there are no
        // children, children_end equals head_end, and the text ends in "{" with "}" as footer.
        out.push_back(Segment::new_container(SegmentKind::Symbol, property_id(std::move(name)),
                                             slice(pos, head_end), std::move(children),
                                             slice(children_end, member.value_end), std::nullopt));
      }
      pos = member.value_end;
    }
    return pos;
  }

 private:
  std::string slice(std::size_t from, std::size_t to) const {
    return std::string(content_.substr(from, to - from));
  }

  SymbolId property_id(std::string name) const {
    return SymbolId{path_, std::move(name), SymbolKind::Property};
  }

  std::string_view content_;
  const std::string& path_;
};

// Names every "<sep>" after the qualified path of the segment that follows
// it in the same list. Object nesting bounds the depth.
void name_separators(std::vector<Segment>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    name_separators(segment.children);
    if (segment.kind != SegmentKind::Trivia || !segment.id ||
        segment.id->qualified_path != kSeparator) {
      continue;
    }
    std::string name = "<sep:";
    if (i + 1 < segments.size() && segments[i + 1].id) name += segments[i + 1].id->qualified_path;
    name += '>';
    segment.id->qualified_path = std::move(name);
  }
}

bool renders_as(const FileState& state, std::string_view content) {
  std::string rendered;
  rendered.reserve(content.size());
  for (const Segment& segment : state.segments) segment.render_into(rendered);
  return rendered == content;
}

}  // namespace

std::string escape_json_key(std::string_view key) {
  // Keeps an empty key from giving an empty name. A key spelled %22%22 does not collide with it,
  // as its percent signs become "%25".
  if (key.empty()) return "%22%22";
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    switch (c) {
      case '#':
        out += "%23";
        break;
      case '%':
        out += "%25";
        break;
      case '.':
        out += "%2E";
        break;
      case '<':
        out += "%3C";
        break;
      case '>':
        out += "%3E";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<FileState> cut_json(std::string_view path, std::string_view content) {
  if (content.size() > kMaxJsonSegmentBytes) return std::nullopt;
  std::optional<JsonObject> top = scan_json_document(content);
  if (!top) return std::nullopt;

  FileState state;
  state.path = normalize_segment_path(path);
  state.status = protocol::FileStatus::Parsed;
  MemberCutter cutter(content, state.path);
  std::size_t leading_end = rest_of_line(content, top->open + 1);
  // The two ones are the leading and trailing trivia.
  state.segments.reserve(1 + MemberCutter::segment_count(*top) + 1);
  state.segments.push_back(cutter.trivia("<leading>", 0, leading_end));
  // For {} this returns leading_end, and the trailing trivia takes the "}".
  std::size_t members_end = cutter.cut_members(*top, leading_end, nullptr, state.segments);
  state.segments.push_back(cutter.trivia("<trailing>", members_end, content.size()));

  // Naming changes no text: the render is checked before it.
  if (!renders_as(state, content)) return std::nullopt;
  return state;
}

void name_json_segments(FileState& state, const FileState* previous) {
  assign_symbol_ids(state, previous);
  name_separators(state.segments);
}

std::optional<FileState> segment_json(std::string_view path, std::string_view content,
                                      const FileState* previous) {
  std::optional<FileState> state = cut_json(path, content);
  if (state) name_json_segments(*state, previous);
  return state;
}

}  // namespace norle::analysis
