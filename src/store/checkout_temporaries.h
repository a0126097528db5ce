// The hidden temporary files that checkout writes leave for a moment
// (".<name>.tmp-<pid>-<uuid>"), and clearing away those of writers that
// were killed mid-write. They never belong to the repository: the walk and
// the disk watch pass them over.
#pragma once

#include <filesystem>
#include <string_view>

namespace norle::store {

// Whether a file name is that of a checkout write's temporary file.
bool is_checkout_temporary(std::string_view file_name);

// Removes the checkout temporaries directly in `folder` whose writing
// process is gone (this process's own stay). A folder that cannot be read
// is passed over.
void remove_abandoned_checkout_temporaries(const std::filesystem::path& folder);

}  // namespace norle::store
