// Seeded mutations of JSON texts read as generic values, as buffered
// content and as described records and enums: every read ends in a value
// or an error carrying its json::Error, never in a crash or a sanitizer
// report; whatever is read writes back to a text that reads as the same.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine_test_types.h"
#include "norle/base/mutator.h"
#include "norle/json/json.h"
#include "norle/json/read_value.h"

namespace norle::json {
namespace {

using namespace testing;

template <class T>
void expect_json_error(const base::Result<T>& read) {
  if (read.ok()) return;
  EXPECT_NE(read.error().template find<ErrorPayload>(), nullptr) << read.error().to_string();
}

// Whether the text read as T.
template <class T>
bool check_typed(std::string_view text) {
  base::Result<T> got = from_text<T>(text);
  expect_json_error(got);
  if (got.ok()) {
    std::string compact;
    to_compact(*got, compact);
    base::Result<T> again = from_text<T>(compact);
    EXPECT_TRUE(again.ok()) << compact << ": " << again.error().to_string();
    if (again.ok()) {
      EXPECT_EQ(*again, *got) << compact;
    }
    std::string diag;
    write_diag(diag, *got, true);
  }
  expect_json_error(from_bytes<T>(text));
  base::Result<Content> content = parse_content(text);
  if (content.ok()) expect_json_error(from_content<T>(std::move(*content)));
  base::Result<Value> value = parse_value(text, Input::Text);
  if (value.ok()) expect_json_error(from_value<T>(std::move(*value)));
  return got.ok();
}

void check_generic(std::string_view text) {
  for (Input kind : {Input::Text, Input::Bytes}) {
    base::Result<Value> value = parse_value(text, kind);
    expect_json_error(value);
    if (!value.ok()) continue;
    std::string compact;
    write_compact(*value, compact);
    base::Result<Value> again = parse_value(compact, Input::Text);
    ASSERT_TRUE(again.ok()) << compact << ": " << again.error().to_string();
    EXPECT_EQ(*again, *value) << compact;
  }
  expect_json_error(parse_content(text));
}

TEST(JsonFuzz, MutatedTextsReadOrFailCleanly) {
  const std::vector<std::string> corpus = {
      R"({"name":"a\u00e9\ud83d\ude00\n","note":null,"count":18446744073709551615,)"
      R"("color":"dark_blue","tags":["x","y\"z"],"flag":true,"even":4})",
      R"(["n",null,3,"green",[],false,8])",
      R"({"type":"square","side":2,"label":"s"})",
      R"({"type":"circle","radius":0})",
      R"(["empty"])",
      R"({"Create":{"path":"p","content":"c"}})",
      R"({"Rename":"to"})",
      R"("Remove")",
      R"({"shape":{"type":"empty"},"item":{"name":"i"},"colors":{"a":"red","b":"green"}})",
      R"({"code":"lost","authors":["a"],"id":"x","seq":7})",
      R"({"reason":"r","code":"strange"})",
      R"([1.5e300,-0.0,-9223372036854775808,1e-320,{"":{}},[[[]]],"\u0000\t"])",
  };

  base::Mutator mutator(0x15F022);
  int typed_reads = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string& original = corpus[mutator.below(corpus.size())];
    const std::string text =
        mutator.mutate(original, {"{", "}", "[", "]", ",", ":", "\"", "\\u", "\\ud800", "null", "-",
                                  "1e999", "0.", "\xC3", "\xED\xA0\x80", " "});
    check_generic(text);
    typed_reads += check_typed<Item>(text) + check_typed<Shape>(text) + check_typed<Op>(text) +
                   check_typed<Holder>(text) + check_typed<Carrier>(text) +
                   check_typed<Refusal>(text);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(typed_reads, 500);  // the mutations leave many inputs readable
}

}  // namespace
}  // namespace norle::json
