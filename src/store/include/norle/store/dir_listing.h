// Listing the folders of `.norle`.
#pragma once

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

namespace norle::store {

// The entries of one folder that could be read, in the order the file
// system gives them ("." and ".." left out). A folder that cannot be opened
// (missing, not a folder, no access) lists as empty; the listing ends at
// the first entry that cannot be read. Callers that need an order sort.
//
//   for (const std::filesystem::directory_entry& entry : read_dir_entries(dir)) ...
class DirEntries {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::filesystem::directory_entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;
    explicit iterator(std::filesystem::directory_iterator it) : it_(std::move(it)) {}
    reference operator*() const { return *it_; }
    pointer operator->() const { return &*it_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.it_ == b.it_; }

   private:
    std::filesystem::directory_iterator it_;
  };

  explicit DirEntries(const std::filesystem::path& dir);
  iterator begin() { return iterator(std::move(it_)); }
  iterator end() const { return iterator(); }

 private:
  std::filesystem::directory_iterator it_;
};

inline DirEntries read_dir_entries(const std::filesystem::path& dir) { return DirEntries(dir); }

// The entry's file name when it is valid UTF-8.
std::optional<std::string> dir_entry_utf8_name(const std::filesystem::directory_entry& entry);

// Whether the entry's extension is exactly "pack".
bool is_pack_file(const std::filesystem::directory_entry& entry);

// Whether the entry's extension is exactly "json" (".json" alone has none).
bool is_json_file(const std::filesystem::directory_entry& entry);

}  // namespace norle::store
