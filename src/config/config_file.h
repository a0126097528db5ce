// The configuration files: the global one under the home directory and the
// checkout's. Both are UTF-8 JSON texts whose top level is an object; they
// are read again on every lookup, so an edit takes effect at the next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/json/value.h"

namespace norle::config {

// <home>/.norle and <home>/.norle/config.json; none without a home directory.
std::optional<std::filesystem::path> global_config_dir();
std::optional<std::filesystem::path> global_config_path();

// <root>/.norle/config.json.
std::filesystem::path repo_config_path(const std::filesystem::path& checkout_root);

// The file's top-level object. A missing file is an empty object; a file
// that cannot be read, is not UTF-8, does not parse or whose top level is
// not an object is an error naming the file. Used before rewriting a file,
// which must not replace what it could not read.
base::Result<json::Object> read_config_object(const std::filesystem::path& path);

// As read_config_object, with every failure read as an empty object: never
// an error.
json::Object read_config_value(const std::filesystem::path& path);

// The global file; an empty object without a home directory.
json::Object read_global_config();

// The text of a configuration value that counts: a JSON string whose text,
// trimmed of white space, is not empty. None for anything else.
std::optional<std::string> counting_text(const json::Value* value);

// counting_text of the object's member `name`.
std::optional<std::string> config_string(const json::Object& config, std::string_view name);

}  // namespace norle::config
