/*
 * Builds and checks decision records and maps ids and statuses to and from text. A new record has
 * its title and why folded first and is then passed to validate_decision, which tests the id,
 * blank texts and lengths in that order and stops at the first broken rule. Validation and path
 * building share is_decision_id, so an id spliced into a path holds nothing but the prefix and hex
 * digits.
 */
#include "norle/decisions/decision_record.h"

#include <algorithm>
#include <array>

#include "norle/base/ascii.h"
#include "norle/base/unicode.h"
#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/decisions/summary_line.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::decisions {
namespace {

constexpr std::string_view kIdPrefix = "D-";
constexpr std::size_t kMinIdDigits = 4;
constexpr std::size_t kMaxIdDigits = 16;
constexpr std::size_t kMaxTitle = 80;
constexpr std::size_t kMaxWhy = 240;

// Indexed by the numeric value of Status, so the order must match the enumerators: Superseded is 2
// and gives "superseded".
constexpr std::array<std::string_view, 5> kStatusNames = {"active", "needs_review", "superseded",
                                                          "stale", "retired"};

// Empty text has no character that could fail the test, so it counts as blank.
bool is_blank(std::string_view text) {
  for (const base::DecodedChar& c : base::utf8_chars(text)) {
    if (!base::is_white_space(c.code_point)) return false;
  }
  return true;
}

}  // namespace

std::string_view status_name(Status status) {
  return kStatusNames.at(static_cast<std::size_t>(status));
}

std::optional<Status> status_from_name(std::string_view name) {
  // The match is exact and case-sensitive; the position found is the enumerator's value.
  auto it = std::find(kStatusNames.begin(), kStatusNames.end(), name);
  if (it == kStatusNames.end()) return std::nullopt;
  return static_cast<Status>(it - kStatusNames.begin());
}

AgentRef AgentRef::from_agent_info(const protocol::AgentInfo& agent) {
  return AgentRef{agent.name, agent.model};
}

base::Result<DecisionRecord> DecisionRecord::create(std::string id, std::string_view title,
                                                    std::string_view why, std::string author,
                                                    base::Timestamp created) {
  DecisionRecord record;
  record.id = std::move(id);
  record.title = base::fold_white_space(title);
  record.why = base::fold_white_space(why);
  record.author = std::move(author);
  record.created = created;
  // Validation sees the folded texts, so runs of white space in the arguments don't count towards
  // the length limits.
  NORLE_TRY(validate_decision(record));
  return record;
}

bool is_decision_id(std::string_view id) {
  if (!id.starts_with(kIdPrefix)) return false;
  std::string_view digits = id.substr(kIdPrefix.size());
  // "D-1a2" leaves three digits and fails here; "D-1A2B" has enough but fails below on its
  // upper-case letters.
  if (digits.size() < kMinIdDigits || digits.size() > kMaxIdDigits) return false;
  return std::all_of(digits.begin(), digits.end(), base::is_lower_hex_digit);
}

base::Status validate_decision(const DecisionRecord& record) {
  if (!is_decision_id(record.id)) {
    return base::Error("'" + record.id + "' is not a decision id (D- followed by hex digits)");
  }
  if (is_blank(record.title)) return base::Error("a decision needs a title");
  if (is_blank(record.why)) return base::Error("a decision needs a why");
  // Counts characters, not bytes: 80 two-byte letters take 160 bytes and still pass.
  if (std::size_t n = base::utf8_char_count(record.title); n > kMaxTitle) {
    return base::Error("title is " + std::to_string(n) + " characters; keep it to 80");
  }
  if (std::size_t n = base::utf8_char_count(record.why); n > kMaxWhy) {
    return base::Error("why is " + std::to_string(n) +
                       " characters; keep it to 240 (details belong in alternatives/constraints)");
  }
  return base::ok_status();
}

std::string decision_id_for(std::span<const std::uint8_t> seed, std::size_t n) {
  // A request for 2 digits yields 4 and one for 40 yields 16, so the result keeps to the length
  // is_decision_id accepts.
  std::size_t digits = std::clamp(n, kMinIdDigits, kMaxIdDigits);
  return std::string(kIdPrefix) + protocol::hash_bytes(seed).to_hex().substr(0, digits);
}

base::Result<std::string> decision_path(std::string_view id) {
  if (!is_decision_id(id)) {
    return base::Error("'" + std::string(id) +
                       "' is not a decision id (D- followed by hex digits)");
  }
  return ".norle/decisions/" + std::string(id) + ".toml";
}

}  // namespace norle::decisions
