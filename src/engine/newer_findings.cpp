// The newer-work findings merged one per symbol and phrased.

#include <set>

#include "norle/base/error.h"
#include "norle/engine/newer_work.h"

namespace norle::engine {
namespace {

// Hex digits of a changeset hash that a message shows.
constexpr std::size_t kShortChangeset = 8;

// Joins the authors with commas, in the order given: one with an agent reads "scribe (bob)", one
// without just "bob".
void append_who(std::string& out, const std::vector<ChangeAuthor>& who) {
  for (std::size_t i = 0; i < who.size(); ++i) {
    if (i > 0) out += ", ";
    if (who[i].agent) {
      out += *who[i].agent;
      out += " (";
      out += who[i].author;
      out += ')';
    } else {
      out += who[i].author;
    }
  }
}

void append_changes(std::string& out, const std::vector<protocol::Hash>& changes) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) out += ", ";
    out += changes[i].to_hex().substr(0, kShortChangeset);
  }
}

// Moves the findings out of the list it is given. The caller passes one `described` set to both of
// its calls, so a symbol taken in the first is skipped in the second.
void describe_into(std::vector<NewerFinding>& findings, bool revert,
                   std::set<protocol::SymbolId>& described, std::vector<DescribedFinding>& out) {
  for (NewerFinding& finding : findings) {
    // The test for an empty `who` comes first: it guards front() below, and such a finding does
    // not claim its symbol in the set.
    if (finding.who.empty() || !described.insert(finding.symbol).second) continue;
    ChangeAuthor by = finding.who.front();
    // The text is built while the finding still holds its symbol and lists; the push below moves
    // them away.
    std::string text = finding.fmt(revert);
    out.push_back({std::move(finding), std::move(by), std::move(text), revert});
  }
}

}  // namespace

std::string_view name(FindingKind kind) {
  switch (kind) {
    case FindingKind::Overwrites:
      return "overwrites";
    case FindingKind::Removes:
      return "removes";
    case FindingKind::ReAdds:
      return "re-adds";
    case FindingKind::Restores:
      return "restores";
  }
  base::fatal("FindingKind out of range", __FILE__, __LINE__);
}

std::string NewerFinding::fmt(bool revert) const {
  std::string line = symbol.label();
  if (!revert) {
    line += ": changed by ";
    append_who(line, who);
    line += " in ";
    append_changes(line, changes);
    line += " after the version this change was based on";
    return line;
  }
  switch (kind) {
    case FindingKind::Removes:
      line += ": removes what ";
      append_who(line, who);
      line += " added in ";
      break;
    case FindingKind::ReAdds:
      line += ": brings back what ";
      append_who(line, who);
      line += " removed in ";
      break;
    // Restores lands here, as would Overwrites, which has no wording of its own among the reverts.
    default:
      line += ": puts back the version ";
      append_who(line, who);
      line += " replaced in ";
      break;
  }
  append_changes(line, changes);
  return line;
}

std::vector<DescribedFinding> describe_newer_findings(std::vector<NewerFinding> overwrites,
                                                      std::vector<NewerFinding> reverts) {
  std::vector<DescribedFinding> described;
  std::set<protocol::SymbolId> symbols;
  // Overwrites go first, so a symbol described by this call is not told a second time as a revert.
  describe_into(overwrites, false, symbols, described);
  describe_into(reverts, true, symbols, described);
  return described;
}

}  // namespace norle::engine
