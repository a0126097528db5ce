// The descriptions notices print for group origins and message subjects.
#include <string>
#include <vector>

#include "norle/base/variant_record.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/message_anchor.h"

namespace norle::protocol {
namespace {

// Adds the marks without escaping any inside the name, so it's comes out as 'it's'. The result is
// text to read, not to parse back.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

std::string GroupOrigin::describe() const {
  using G = GroupOrigin;
  // There is no catch-all handler, so a new alternative in the variant stops this from compiling
  // until it gets a phrase. std::visit also needs one return type, which is why the fixed phrases
  // are wrapped in std::string.
  return std::visit(
      base::Overloaded{
          [](const G::Inherit& o) {
            return "inherited from " + quoted(o.from) + " (" + short_hash(o.changeset) + ")";
          },
          [](const G::Promote& o) {
            return "promotion of stitch " + short_hash(o.stitch) + " from " + quoted(o.from);
          },
          [](const G::Revert& o) { return "revert of " + short_hash(o.changeset); },
          [](const G::Integrate& o) { return "integrating " + quoted(o.from); },
          [](const G::Draft&) { return std::string("carrying your draft forward"); },
          [](const G::ResolutionPoint& o) { return "resolution point " + o.point.short_form(); },
          [](const G::Unknown&) { return std::string("a change the server opened"); },
      },
      v);
}

std::string MessageAnchor::describe() const {
  std::vector<std::string> parts;
  // A path and symbol together make one part, src/a.ts::A::f, so the space added between parts
  // below cannot split them.
  if (path && symbol)
    parts.push_back(*path + "::" + *symbol);
  else if (path)
    parts.push_back(*path);
  else if (symbol)
    parts.push_back(*symbol);
  if (workstream) parts.push_back("in " + quoted(*workstream));
  if (change_request) parts.push_back("change request " + change_request->short_form());
  if (changeset) parts.push_back("stitch " + short_hash(*changeset));

  std::string out;
  for (const std::string& part : parts) {
    // The space goes before a part, and only once there is text, so an anchor with nothing set
    // gives an empty string.
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace norle::protocol
