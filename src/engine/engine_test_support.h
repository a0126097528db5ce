// Helpers for the engine tests: an object store of their own per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "norle/base/error.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/object_store.h"
#include "norle/test_support/file_text.h"

namespace norle::engine::testing {

using norle::test_support::read_text;

// The engine's object store kept in memory: copies share their objects, as
// handles on one folder do. Objects can be damaged or dropped behind the
// engine's back, as a disk can.
class MemoryStore : public ObjectStore {
 public:
  base::Status put(ObjectKind kind, const protocol::Hash& key,
                   std::string_view bytes) const override {
    std::lock_guard lock(objects_->mutex);
    objects_->held[{kind, key}] = std::string(bytes);
    return base::ok_status();
  }
  base::Result<std::optional<std::string>> get(ObjectKind kind,
                                               const protocol::Hash& key) const override {
    std::lock_guard lock(objects_->mutex);
    const auto it = objects_->held.find({kind, key});
    if (it == objects_->held.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Result<bool> has(ObjectKind kind, const protocol::Hash& key) const override {
    std::lock_guard lock(objects_->mutex);
    return objects_->held.contains({kind, key});
  }
  std::uint8_t blob_known_present(const protocol::Hash&) const override { return 0; }

  // Replaces the stored bytes without regard to the key.
  void damage(ObjectKind kind, const protocol::Hash& key, std::string bytes) const {
    std::lock_guard lock(objects_->mutex);
    objects_->held[{kind, key}] = std::move(bytes);
  }
  void drop(ObjectKind kind, const protocol::Hash& key) const {
    std::lock_guard lock(objects_->mutex);
    objects_->held.erase({kind, key});
  }
  void drop_all(ObjectKind kind) const {
    std::lock_guard lock(objects_->mutex);
    std::erase_if(objects_->held,
                  [kind](const auto& object) { return object.first.first == kind; });
  }
  std::size_t count(ObjectKind kind) const {
    std::lock_guard lock(objects_->mutex);
    return std::count_if(objects_->held.begin(), objects_->held.end(),
                         [kind](const auto& object) { return object.first.first == kind; });
  }

 private:
  struct Objects {
    std::mutex mutex;
    std::map<std::pair<ObjectKind, protocol::Hash>, std::string> held;
  };
  std::shared_ptr<Objects> objects_ = std::make_shared<Objects>();
};

// An empty object store per test.
class StoreTest : public ::testing::Test {
 protected:
  const MemoryStore& store() const { return store_; }

  MemoryStore store_;
};

// The text of a failed result's ApplyError, or a note that it has none.
inline std::string apply_text(const base::Error& error) {
  const ApplyError* e = find_apply_error(error);
  return e ? e->text() : "no ApplyError: " + error.to_string();
}

}  // namespace norle::engine::testing
