/*
 * Converts decision records to TOML text and back. Writing appends one line per key to a string in
 * a fixed order, remembers a key whose text is not UTF-8, and reports that once at the end.
 * Reading parses the whole text into a table, then pulls typed values out of it through
 * TableReader, whose errors travel up through NORLE_TRY and gain the agent or anchor they belong
 * to on the way. Absent optional keys and lists are left out by the writer and read back as empty,
 * which keeps the round trip exact.
 */
#include "norle/decisions/decision_toml.h"

#include <toml++/toml.h>

#include <sstream>
#include <utility>

#include "norle/base/utf8.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol_id_json.h"

namespace norle::decisions {
namespace {

using base::Error;
using base::Result;

// --- Writing

class DocumentWriter {
 public:
  // Fails on the first text that is not UTF-8.
  base::Status status() const {
    // An empty key means that no bad text has been seen.
    if (bad_key_.empty()) return base::ok_status();
    return Error("the value of `" + bad_key_ + "` is not valid UTF-8");
  }
  // Callable only on an rvalue, since it moves the text out and leaves the writer spent; status()
  // has to be checked before.
  std::string take() && { return std::move(out_); }

  void text(std::string_view key, std::string_view value) {
    // A bad value is noted but still appended, so callers can write field after field without
    // checking each one; to_toml drops the text when status() fails.
    if (!base::is_valid_utf8(value)) bad_key_ = key;
    put(key, toml::value<std::string>(std::string(value)));
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void texts(std::string_view key, const std::vector<std::string>& values) {
    toml::array array;
    for (const std::string& value : values) {
      if (!base::is_valid_utf8(value)) bad_key_ = key;
      array.push_back(value);
    }
    put(key, array);
  }
  void empty_array(std::string_view key) { put(key, toml::array()); }
  // Starts a table. Keys written after it belong to that table until the next header, so top-level
  // keys must all come first.
  void header(std::string_view line) {
    out_ += '\n';
    out_ += line;
    out_ += '\n';
  }

 private:
  // Keys are written bare: every key here is a plain ASCII word.
  void put(std::string_view key, const toml::node& value) {
    std::ostringstream formatted;
    formatted << toml::toml_formatter(value, toml::format_flags::allow_unicode_strings);
    out_ += key;
    out_ += " = ";
    out_ += formatted.str();
    out_ += '\n';
  }

  std::string out_;
  std::string bad_key_;
};

// --- Reading

// The value of `key` in `table` as a T, with the messages of from_toml.
class TableReader {
 public:
  // Keeps a reference, so the table must outlive the reader.
  explicit TableReader(const toml::table& table) : table_(table) {}

  Result<std::string> text(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (!node) return missing(key);
    return as_text(*node, key);
  }
  // Absence is a success holding no value; a key that is present with another type is still an
  // error.
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (!node) return std::optional<std::string>();
    return std::optional<std::string>(NORLE_TRY(as_text(*node, key)));
  }
  Result<std::vector<std::string>> texts(std::string_view key) const {
    std::vector<std::string> out;
    const toml::node* node = table_.get(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array) return invalid(key, "an array of strings");
    out.reserve(array->size());
    for (const toml::node& item : *array) {
      // TOML arrays may mix types, so each item is checked: ["a", 1] fails as a whole instead of
      // losing its second item.
      if (!item.is_string()) return invalid(key, "an array of strings");
      out.push_back(item.ref<std::string>());
    }
    return out;
  }
  // The tables of an array of tables; none when the key is absent.
  Result<std::vector<const toml::table*>> tables(std::string_view key) const {
    std::vector<const toml::table*> out;
    const toml::node* node = table_.get(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array) return invalid(key, "an array of tables");
    for (const toml::node& item : *array) {
      if (!item.is_table()) return invalid(key, "an array of tables");
      // These pointers lead into the parsed table and are valid only while it lives.
      out.push_back(item.as_table());
    }
    return out;
  }
  Result<const toml::table*> optional_table(std::string_view key) const {
    const toml::node* node = table_.get(key);
    // A null pointer within a successful result means that the key is absent; callers must test it
    // before use.
    if (!node) return static_cast<const toml::table*>(nullptr);
    if (!node->is_table()) return invalid(key, "a table");
    return node->as_table();
  }

 private:
  static Error missing(std::string_view key) {
    return Error("missing field `" + std::string(key) + "`");
  }
  static Error invalid(std::string_view key, std::string_view what) {
    return Error("invalid type for `" + std::string(key) + "`: expected " + std::string(what));
  }
  static Result<std::string> as_text(const toml::node& node, std::string_view key) {
    if (!node.is_string()) return invalid(key, "a string");
    return node.ref<std::string>();
  }

  const toml::table& table_;
};

// Looks the name up in the JSON description of SymbolKind; a negative index means no match and
// must be caught before it is cast to an unsigned subscript.
Result<protocol::SymbolKind> kind_from_name(const std::string& name) {
  constexpr auto& kinds = json::description<protocol::SymbolKind>;
  int index = kinds.find(name);
  if (index < 0) return Error("unknown symbol kind `" + name + "`");
  return kinds.names[static_cast<std::size_t>(index)].value;
}

Result<Anchor> read_anchor(const toml::table& table) {
  TableReader in(table);
  Anchor anchor;
  anchor.file = NORLE_TRY(in.text("file"));
  anchor.symbol = NORLE_TRY(in.text("symbol"));
  anchor.kind = NORLE_TRY(kind_from_name(NORLE_TRY(in.text("kind"))));
  anchor.body_hash = NORLE_TRY(in.text("body_hash"));
  anchor.sig_hash = NORLE_TRY(in.optional_text("sig_hash"));
  anchor.shape_hash = NORLE_TRY(in.optional_text("shape_hash"));
  return anchor;
}

// Reads keys one by one and returns the first failure. Keys it doesn't ask for are ignored. It
// checks presence, types, the status and kind names and the timestamp, but does not call
// validate_decision, so the id format and length limits are not enforced here.
Result<DecisionRecord> read_record(const toml::table& table) {
  TableReader in(table);
  DecisionRecord record;
  record.id = NORLE_TRY(in.text("id"));
  record.title = NORLE_TRY(in.text("title"));
  record.why = NORLE_TRY(in.text("why"));
  record.alternatives = NORLE_TRY(in.texts("alternatives"));
  record.constraints = NORLE_TRY(in.texts("constraints"));
  std::string status = NORLE_TRY(in.text("status"));
  // The key is required: although a new record defaults to Active, a file without a status is an
  // error.
  std::optional<Status> known = status_from_name(status);
  if (!known) return Error("unknown status `" + status + "`");
  record.status = *known;
  record.status_note = NORLE_TRY(in.optional_text("status_note"));
  record.supersedes = NORLE_TRY(in.optional_text("supersedes"));
  record.superseded_by = NORLE_TRY(in.optional_text("superseded_by"));
  record.author = NORLE_TRY(in.text("author"));
  record.intent = NORLE_TRY(in.optional_text("intent"));
  record.stitch = NORLE_TRY(in.optional_text("stitch"));
  // The context covers only the timestamp parse. A missing or non-string `created` returns from
  // the inner NORLE_TRY with its own message, which already names the key.
  record.created = NORLE_TRY(
      base::Timestamp::parse_rfc3339(NORLE_TRY(in.text("created"))).context("invalid `created`"));
  if (const toml::table* agent = NORLE_TRY(in.optional_table("agent"))) {
    TableReader agent_in(*agent);
    AgentRef ref;
    // The context prefixes the message, giving "agent: missing field `name`", since `name` alone
    // would not tell which table is meant.
    ref.name = NORLE_TRY(agent_in.text("name").context("agent"));
    ref.model = NORLE_TRY(agent_in.optional_text("model").context("agent"));
    record.agent = std::move(ref);
  }
  std::vector<const toml::table*> anchors = NORLE_TRY(in.tables("anchors"));
  record.anchors.reserve(anchors.size());
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // Anchors are numbered from 1 in messages, so a failure at index 1 reads "anchor 2: ...".
    record.anchors.push_back(
        NORLE_TRY(read_anchor(*anchors[i]).context("anchor " + std::to_string(i + 1))));
  }
  return record;
}

}  // namespace

Result<std::string> to_toml(const DecisionRecord& record) {
  DocumentWriter out;
  out.text("id", record.id);
  out.text("title", record.title);
  out.text("why", record.why);
  // An empty list is omitted; the reader turns the absent key back into an empty list, so the
  // records still compare equal.
  if (!record.alternatives.empty()) out.texts("alternatives", record.alternatives);
  if (!record.constraints.empty()) out.texts("constraints", record.constraints);
  out.text("status", status_name(record.status));
  out.optional_text("status_note", record.status_note);
  out.optional_text("supersedes", record.supersedes);
  out.optional_text("superseded_by", record.superseded_by);
  out.text("author", record.author);
  out.optional_text("intent", record.intent);
  out.optional_text("stitch", record.stitch);
  out.text("created", record.created.to_rfc3339());
  // Must precede the [agent] header, or the key would land inside that table. With anchors present
  // it is left out, because TOML forbids extending a static array through [[anchors]].
  if (record.anchors.empty()) out.empty_array("anchors");
  if (record.agent) {
    out.header("[agent]");
    out.text("name", record.agent->name);
    out.optional_text("model", record.agent->model);
  }
  for (const Anchor& anchor : record.anchors) {
    out.header("[[anchors]]");
    out.text("file", anchor.file);
    out.text("symbol", anchor.symbol);
    out.text("kind", protocol::name(anchor.kind));
    out.text("body_hash", anchor.body_hash);
    out.optional_text("sig_hash", anchor.sig_hash);
    out.optional_text("shape_hash", anchor.shape_hash);
  }
  // One check here covers every text written above, including those of the agent and the anchors.
  NORLE_TRY(out.status());
  return std::move(out).take();
}

Result<DecisionRecord> from_toml(std::string_view text) {
  // Declared outside the try block because read_record works on it afterwards; the record it
  // returns owns copies of the strings.
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& error) {
    std::ostringstream where;
    where << error.source().begin;
    return Error(std::string(error.description()) + " at " + where.str());
  }
  return read_record(table);
}

}  // namespace norle::decisions
