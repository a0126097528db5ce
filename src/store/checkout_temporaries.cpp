/*
 * Recognizes a checkout write's temporary by its name alone, and removes those in a folder whose
 * writer, a process id taken from the name, is no longer running.
 */
#include "checkout_temporaries.h"

#include <cstdint>
#include <optional>
#include <system_error>

#include "norle/base/atomic_file.h"
#include "norle/platform/process.h"
#include "norle/store/dir_listing.h"

namespace norle::store {

namespace fs = std::filesystem;

bool is_checkout_temporary(std::string_view file_name) {
  // ".<name>.tmp-...": hidden, with a name before the mark.
  return file_name.size() > 1 && file_name[0] == '.' && !file_name.starts_with(".tmp-") &&
         base::temporary_file_writer(file_name).has_value();
}

void remove_abandoned_checkout_temporaries(const fs::path& folder) {
  for (const fs::directory_entry& entry : read_dir_entries(folder)) {
    const std::string name = entry.path().filename().native();
    if (!is_checkout_temporary(name)) continue;
    // The check above has already found a writer in this name, so there is a value to take.
    const std::uint32_t writer = *base::temporary_file_writer(name);
    std::error_code ec;
    if (writer != platform::current_pid() && !platform::process_alive(writer) &&
        entry.is_regular_file(ec)) {
      // Errors are dropped: a file that cannot be removed simply stays.
      fs::remove(entry.path(), ec);
    }
  }
}

}  // namespace norle::store
