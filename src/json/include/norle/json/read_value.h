// Reading a generic Value or a Content from JSON text.
#pragma once

#include <string_view>

#include "norle/base/error.h"
#include "norle/json/content.h"
#include "norle/json/text_reader.h"
#include "norle/json/value.h"

namespace norle::json {

// Reads one value of any kind at the reader's position into `out`:
// numbers keep their kind, object keys end up sorted with the later of
// repeated keys kept. Every array and object takes a unit of the nesting
// budget. Only syntax errors can fail it.
bool read_value(TextReader& r, Value& out);

// Reads one value of any kind at the reader's position into `out`, object
// members in document order with repeated keys kept. Texts without escapes
// are views into the reader's input, which must outlive `out`. Nesting is
// counted as by read_value.
bool read_content(TextReader& r, Content& out);

// A whole input as a generic value: one value, then only whitespace.
// Errors carry " at line L column C"; the json::Error is the payload
// (`find<ErrorPayload>()`).
base::Result<Value> parse_value(std::string_view text, Input kind);

// A whole text as a Content whose texts may borrow from `text`.
base::Result<Content> parse_content(std::string_view text);

}  // namespace norle::json
