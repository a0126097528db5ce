// Messages that workspace operations leave for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norle::workspace {

enum class NoticeKind : std::uint8_t {
  Upgraded,
  Note,
  LeftOutForeign,
  IncludedAsOnDisk,
  CarriedForward,
  DraftKeepsYours,
  ChangeRequestsOpened,
  CarriedOnDisk,
  HeldOnDisk,
  Adopted,
  BroughtUpToHead,
};

// "upgraded", "note", "left_out_foreign", ...
std::string_view kind_name(NoticeKind kind);

// The items with `separator` between them.
std::string joined(const std::vector<std::string>& items, std::string_view separator);
// The items joined with a comma and a blank, as notices list them.
std::string comma_joined(const std::vector<std::string>& items);

struct Notice {
  // The whole sentence shown to the user.
  std::string text;
  // What the notice is about: symbol labels or paths; often empty.
  std::vector<std::string> items;
  NoticeKind kind = NoticeKind::Note;

  friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace norle::workspace
