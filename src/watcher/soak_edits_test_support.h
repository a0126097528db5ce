// A user at work in a checkout, for soak tests: a seeded random stream of
// edits to Rust, Python and text files on disk (functions and lines
// changed, added and removed, files created, copied, deleted and renamed,
// some saved through a temporary file as editors do), with the contents
// the files must have afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "norle/engine/state_build.h"
#include "watcher_test_support.h"

namespace norle::watcher {

class RandomEdits {
 public:
  RandomEdits(std::filesystem::path root, std::uint32_t seed) : root_(std::move(root)), rng_(seed) {
    for (int i = 0; i < 3; ++i) {
      add_file("src/lib_" + std::to_string(i) + ".rs", Kind::Rust);
      add_file("tools/tool_" + std::to_string(i) + ".py", Kind::Python);
      add_file("docs/notes_" + std::to_string(i) + ".txt", Kind::Text);
    }
  }

  // What the files hold now, by checkout-relative path.
  engine::Contents contents() const {
    engine::Contents out;
    for (const auto& [path, file] : files_) out.emplace(path, render(file));
    return out;
  }

  // Makes one to three edits on disk; returns how many.
  std::size_t edit_some() {
    const std::size_t count = pick(1, 3);
    for (std::size_t i = 0; i < count; ++i) edit_one();
    return count;
  }

  std::mt19937& rng() { return rng_; }

 private:
  enum class Kind { Rust, Python, Text };

  struct Item {
    std::string name;
    std::string value;
  };
  struct File {
    Kind kind = Kind::Text;
    std::vector<Item> items;
  };

  static constexpr std::size_t kFewestFiles = 4;
  static constexpr std::size_t kMostFiles = 30;

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }

  std::string fresh_name(std::string_view stem) {
    return std::string(stem) + "_" + std::to_string(++names_);
  }

  // A body or line; now and then with text beyond ASCII.
  std::string fresh_value() {
    const std::size_t n = pick(0, 99999);
    if (n % 7 == 0) return "\"gr\u00fc\u00dfe " + std::to_string(n) + " \u2713\"";
    return std::to_string(n);
  }

  static std::string render(const File& file) {
    std::string text;
    for (const Item& item : file.items) {
      switch (file.kind) {
        case Kind::Rust:
          if (!text.empty()) text += "\n";
          text += "fn " + item.name + "() -> String {\n    " + item.value + ".to_string()\n}\n";
          break;
        case Kind::Python:
          if (!text.empty()) text += "\n\n";
          text += "def " + item.name + "():\n    return " + item.value + "\n";
          break;
        case Kind::Text:
          text += item.name + ": " + item.value + "\n";
          break;
      }
    }
    return text;
  }

  static std::string_view extension(Kind kind) {
    switch (kind) {
      case Kind::Rust:
        return ".rs";
      case Kind::Python:
        return ".py";
      case Kind::Text:
        return ".txt";
    }
    return "";
  }

  void add_file(const std::string& path, Kind kind) {
    File file{kind, {}};
    for (std::size_t i = pick(1, 4); i > 0; --i)
      file.items.push_back({fresh_name(kind == Kind::Text ? "line" : "item"), fresh_value()});
    files_[path] = std::move(file);
  }

  std::map<std::string, File>::iterator any_file() {
    return std::next(files_.begin(), static_cast<std::ptrdiff_t>(pick(0, files_.size() - 1)));
  }

  // A path no file has, in one of a few folders (some nested).
  std::string fresh_path(Kind kind) {
    static const char* const kFolders[] = {"src", "tools", "docs", "src/deep/er", "new"};
    const std::string folder = kFolders[pick(0, std::size(kFolders) - 1)];
    return folder + "/" + fresh_name("file") + std::string(extension(kind));
  }

  void save(const std::string& path) {
    const std::filesystem::path target = root_ / path;
    if (pick(0, 3) == 0) {
      // As editors save: a temporary beside it, renamed over it.
      const std::filesystem::path temporary =
          target.parent_path() / ("." + path_name(path) + ".swp");
      write_text(temporary, render(files_.at(path)));
      std::filesystem::rename(temporary, target);
    } else {
      write_text(target, render(files_.at(path)));
    }
  }

  static std::string path_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
  }

  void edit_one() {
    const std::size_t what = pick(0, 99);
    // As many items and files go as come, so the checkout keeps its size.
    if (what < 40) return change_item();
    if (what < 55) return add_item();
    if (what < 70) return remove_item();
    if (what < 78 && files_.size() < kMostFiles) return create_file();
    if (what < 82 && files_.size() < kMostFiles) return copy_file();
    if (what < 90 && files_.size() > kFewestFiles) return delete_file();
    if (what < 100) return rename_file();
    change_item();
  }

  void change_item() {
    auto it = any_file();
    it->second.items[pick(0, it->second.items.size() - 1)].value = fresh_value();
    save(it->first);
  }

  void add_item() {
    auto it = any_file();
    File& file = it->second;
    const auto at =
        std::next(file.items.begin(), static_cast<std::ptrdiff_t>(pick(0, file.items.size())));
    file.items.insert(at, {fresh_name(file.kind == Kind::Text ? "line" : "item"), fresh_value()});
    save(it->first);
  }

  void remove_item() {
    auto it = any_file();
    File& file = it->second;
    if (file.items.size() < 2) return change_item();
    file.items.erase(
        std::next(file.items.begin(), static_cast<std::ptrdiff_t>(pick(0, file.items.size() - 1))));
    save(it->first);
  }

  void create_file() {
    const Kind kind = static_cast<Kind>(pick(0, 2));
    const std::string path = fresh_path(kind);
    add_file(path, kind);
    save(path);
  }

  // A new file with the same content as another.
  void copy_file() {
    auto it = any_file();
    const std::string path = fresh_path(it->second.kind);
    files_[path] = it->second;
    save(path);
  }

  void delete_file() {
    auto it = any_file();
    std::filesystem::remove(root_ / it->first);
    files_.erase(it);
  }

  void rename_file() {
    auto it = any_file();
    const std::string path = fresh_path(it->second.kind);
    std::filesystem::create_directories((root_ / path).parent_path());
    std::filesystem::rename(root_ / it->first, root_ / path);
    files_[path] = std::move(it->second);
    files_.erase(it);
  }

  std::filesystem::path root_;
  std::mt19937 rng_;
  std::map<std::string, File> files_;
  std::size_t names_ = 0;
};

}  // namespace norle::watcher
