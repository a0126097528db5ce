// Whole files read and written in tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace norle::test_support {

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Replaces the file at `path` with `text`, making its folders; a write that
// fails fails the test.
void write_text(const std::filesystem::path& path, std::string_view text);

// The names of the entries in the folder `dir`.
std::set<std::string> names_in(const std::filesystem::path& dir);

}  // namespace norle::test_support
