#include "norle/protocol/states/file_state_json.h"

#include "norle/base/utf8.h"
#include "norle/json/json.h"
#include "norle/protocol/values/text_escape.h"

namespace norle::protocol {

base::Result<std::string> file_state_json(const FileState& file) {
  std::string text;
  json::to_compact(file, text);
  // Strings are copied byte for byte and everything else is ASCII, so the
  // text is UTF-8 exactly when every string of the state is.
  if (!base::is_valid_utf8(text)) {
    return base::Error("file '" + escaped(file.path) + "' holds text that is not UTF-8");
  }
  return text;
}

NORLE_JSON_DEFINE(FileStatus);
NORLE_JSON_DEFINE(Withheld);
NORLE_JSON_DEFINE(FileState);

}  // namespace norle::protocol
