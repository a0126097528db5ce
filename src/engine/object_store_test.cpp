/*
 * Stores two hundred blobs, removes or damages some of them, and expects the batch check and the
 * single check to give the same answer for each key.
 */
#include "norle/engine/object_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::Hash;

using ObjectStoreTest = testing::StoreTest;

// A check's answer as text: "present", "absent" or the error.
std::string answer(const base::Result<bool>& checked) {
  if (!checked.ok()) {
    const StoreError* error = find_store_error(checked.error());
    // A foreign error becomes text that matches no expectation, so the failure output shows it.
    return error ? error->text() : "no StoreError: " + checked.error().to_string();
  }
  return *checked ? "present" : "absent";
}

TEST_F(ObjectStoreTest, ABatchCheckAnswersForEachBlobInItsPlace) {
  // The local name hides the fixture's method already in its own initialiser, hence `this->`.
  const testing::MemoryStore& store = this->store();
  std::vector<Hash> keys;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = "blob " + std::to_string(i);
    const Hash key = *put_blob(store, bytes);
    // Neighbouring blobs get different fates, so answers shifted by one place would not match.
    switch (i % 3) {
      case 0:
        expected.push_back("present");
        break;
      case 1:
        store.drop(ObjectKind::Blob, key);
        expected.push_back("absent");
        break;
      default:
        // The extra dot changes the bytes but not the key they are held under.
        store.damage(ObjectKind::Blob, key, bytes + ".");
        expected.push_back("corrupt Blob object " + key.to_hex());
        break;
    }
    keys.push_back(key);
  }
  const std::vector<base::Result<bool>> checked = check_blobs(store, keys);
  ASSERT_EQ(checked.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answer(checked[i]), expected[i]);
    EXPECT_EQ(answer(check_blob(store, keys[i])), expected[i]);
  }
}

}  // namespace
}  // namespace norle::engine
