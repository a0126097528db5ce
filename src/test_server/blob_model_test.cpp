#include "norle/test_server/blob_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "norle/protocol/values/content_hash.h"

namespace norle::test_server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

// Blob sizes: what is held by its size, the rest as missing, in the order
// asked.
TEST(BlobModelTest, BlobSizesNamesWhatIsHeldAndWhatIsMissing) {
  BlobModel blobs(1024);
  const protocol::Hash held = blobs.add_blob("twelve bytes");
  const protocol::Hash other = protocol::hash_bytes("other");
  const protocol::Hash third = protocol::hash_bytes("third");
  const std::optional<std::vector<Outgoing>> answers =
      blobs.answer(protocol::NorleRequest{rq::BlobSizes{{third, held, other}}});
  ASSERT_TRUE(answers.has_value());
  ASSERT_EQ(answers->size(), 1u);
  const auto* sent = std::get_if<outgoing::Reply>(&answers->front());
  ASSERT_NE(sent, nullptr);
  const auto* sizes = std::get_if<rs::BlobSizes>(&sent->response.v);
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(*sizes, (rs::BlobSizes{{{held, 12}}, {third, other}}));
}

}  // namespace
}  // namespace norle::test_server
