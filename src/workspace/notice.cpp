/*
 * Turns notice kinds into fixed snake_case names and joins lists of strings into one text.
 */
#include "norle/workspace/notice.h"

#include "norle/base/error.h"

namespace norle::workspace {

// The switch has no default, so a compiler that checks enum switches can point out a new kind that
// has no name here.
std::string_view kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Upgraded:
      return "upgraded";
    case NoticeKind::Note:
      return "note";
    case NoticeKind::LeftOutForeign:
      return "left_out_foreign";
    case NoticeKind::IncludedAsOnDisk:
      return "included_as_on_disk";
    case NoticeKind::CarriedForward:
      return "carried_forward";
    case NoticeKind::DraftKeepsYours:
      return "draft_keeps_yours";
    case NoticeKind::ChangeRequestsOpened:
      return "change_requests_opened";
    case NoticeKind::CarriedOnDisk:
      return "carried_on_disk";
    case NoticeKind::HeldOnDisk:
      return "held_on_disk";
    case NoticeKind::Adopted:
      return "adopted";
    case NoticeKind::BroughtUpToHead:
      return "brought_up_to_head";
  }
  // Reached only by a value that matches no case above, such as an integer cast to the enum.
  base::fatal("unknown notice kind", __FILE__, __LINE__);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item but the first, so an empty list gives an empty text.
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

std::string comma_joined(const std::vector<std::string>& items) { return joined(items, ", "); }

}  // namespace norle::workspace
