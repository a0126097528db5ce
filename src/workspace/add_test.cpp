#include <gtest/gtest.h>

#include <functional>

#include "norle/engine/apply.h"
#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/store/local/oplog.h"
#include "norle/store/objects/drafts.h"
#include "norle/workspace/labels.h"
#include "norle/workspace/secrets.h"
#include "secret_tokens_test_support.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::oplog::Action;
using test_support::error_of;
using test_support::hash_of;
using test_support::python_functions;
using test_support::read_text;
using test_support::rust_functions;
using test_support::write_text;

using test_support::joined;
using test_support::run_of;

const std::string kAwsKey = joined("AK", "IA") + run_of(16, "Q7WZ2XR9");

class AddTest : public test_support::WorkspaceTest {
 protected:
  WorkspaceImpl locked() {
    WorkspaceImpl ws = open_local();
    EXPECT_TRUE(ws.acquire_locks().ok());
    return ws;
  }
  static std::vector<std::string> names(const AddReport& report) {
    std::vector<std::string> out;
    for (const protocol::ReportLine& line : report) out.push_back(line.name);
    return out;
  }
  std::optional<Action::DraftUpdated> last_draft_update() const {
    std::optional<Action::DraftUpdated> last;
    const std::vector<store::OpLogEntry> entries = store::read_oplog(*repo_).value();
    for (const store::OpLogEntry& entry : entries) {
      if (const auto* updated = std::get_if<Action::DraftUpdated>(&entry.action.v)) {
        last = *updated;
      }
    }
    return last;
  }
  std::size_t log_size() const { return store::read_oplog(*repo_).value().size(); }
  static std::vector<std::string> texts_of(const WorkspaceImpl& ws, NoticeKind kind) {
    std::vector<std::string> texts;
    for (const Notice& notice : ws.notices()) {
      if (notice.kind == kind) texts.push_back(notice.text);
    }
    return texts;
  }
  // Records that a.py on disk was rendered from `head` of "main".
  void rendered_from(std::string_view path, const protocol::Hash& head) const {
    store::DiskIndex index = store::load_disk_index(*repo_);
    index.set_rendered_from(path, "main", head);
    ASSERT_TRUE(store::save_disk_index(index).ok());
  }
};

// `size` pseudo-random bytes: not UTF-8.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<char>(seed >> 56);
  }
  return bytes;
}

// Binary files, one read whole by the scan and one read in pieces, are
// created from blobs that hold exactly their bytes, replaced as a whole
// when edited, and written back to the checkout exact.
TEST_F(AddTest, BinaryFilesAreAddedByTheirBlobsAndRenderedBackExact) {
  const store::SharedState head = make_head({{"a.py", python_functions(1, 2)}});
  write_text(root_ / "a.py", python_functions(1, 2));
  std::map<std::string, std::string> binary = {{"small.bin", std::string("\xFF\0\x01", 3)},
                                               {"large.bin", random_bytes(6 << 20, 5)}};
  const auto add_and_check = [&] {
    for (const auto& [path, bytes] : binary) write_text(root_ / path, bytes);
    {
      WorkspaceImpl ws = locked();
      const base::Result<AddReport> report = ws.add({});
      ASSERT_TRUE(report.ok()) << error_of(report);
    }
    const protocol::Draft draft = stored_draft("tester").value();
    std::map<std::string, protocol::Hash> created;
    for (const protocol::Operation& op : draft.ops) {
      const auto* create = std::get_if<protocol::Operation::FileCreate>(&op.v);
      ASSERT_NE(create, nullptr);
      ASSERT_TRUE(create->blob.has_value());
      created.emplace(create->path, *create->blob);
    }
    ASSERT_EQ(created.size(), binary.size());
    for (const auto& [path, bytes] : binary) {
      SCOPED_TRACE(path);
      EXPECT_EQ(created.at(path), protocol::hash_bytes(bytes));
      EXPECT_EQ(engine::get_blob(objects(), created.at(path)).value(), bytes);
    }
  };
  add_and_check();
  binary.at("large.bin")[4 << 20] ^= 1;
  add_and_check();

  const protocol::Draft draft = stored_draft("tester").value();
  const protocol::WorkstreamState drafted = engine::apply_ops(*head, draft.ops, objects()).value();
  for (const auto& [path, bytes] : binary) fs::remove(root_ / path);
  const base::Result<store::RenderOutcome> rendered =
      store::render_to_disk(root_, objects(), *head, drafted, {});
  ASSERT_TRUE(rendered.ok()) << error_of(rendered);
  EXPECT_EQ(rendered->written, (std::vector<std::string>{"large.bin", "small.bin"}));
  for (const auto& [path, bytes] : binary) EXPECT_EQ(read_text(root_ / path), bytes) << path;
}

TEST_F(AddTest, AnEditTakenIntoTheDraftAndRestoredAgain) {
  const store::SharedState head = make_head({{"a.py", python_functions(1, 2)}});
  write_text(root_ / "a.py", python_functions(7, 2));
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::f"});
  }
  const std::optional<protocol::Draft> draft = stored_draft("tester");
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->base_head, head->id);
  const std::optional<Action::DraftUpdated> update = last_draft_update();
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->symbols, std::vector<std::string>{"a.py::f"});
  EXPECT_EQ(update->via, protocol::DraftVia::Add);
  const protocol::WorkstreamState draft_state =
      engine::apply_ops(*head, draft->ops, objects()).value();
  EXPECT_EQ(contents_of(draft_state).at("a.py"), python_functions(7, 2));
  const std::optional<store::DiskMarker> marker = store::load_disk_marker(*repo_).value();
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(marker->view, draft_state.id);
  EXPECT_EQ(marker->workstream, "main");

  write_text(root_ / "a.py", python_functions(1, 2));
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::f"});
  }
  EXPECT_FALSE(stored_draft("tester").has_value());
  ASSERT_TRUE(last_draft_update().has_value());
  EXPECT_EQ(last_draft_update()->after, std::nullopt);
  EXPECT_EQ(store::load_disk_marker(*repo_).value()->view, head->id);

  // Nothing changed: nothing written, nothing reported.
  const std::size_t logged = log_size();
  WorkspaceImpl ws = locked();
  const base::Result<AddReport> again = ws.add({});
  ASSERT_TRUE(again.ok()) << error_of(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(log_size(), logged);
}

TEST_F(AddTest, AnotherSessionsEditIsLeftOutThenAdopted) {
  const store::SharedState head =
      make_head({{"src/a.rs", rust_functions({1, 2})}, {"notes.txt", "one\n"}});
  // Both sessions work in this checkout: the other drafted a, this one
  // edits the notes.
  save_draft_editing("other", head, {{"src/a.rs", rust_functions({5, 2})}});
  write_text(root_ / "src/a.rs", rust_functions({5, 2}));
  write_text(root_ / "notes.txt", "mine\n");
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(texts_of(ws, NoticeKind::LeftOutForeign),
              std::vector<std::string>{
                  "Left out edits on disk that are in another agent's draft in 'main' (not "
                  "yours to add): src/a.rs."});
  }
  ASSERT_TRUE(stored_draft("other").has_value());

  WorkspaceImpl ws = locked();
  const base::Result<AddReport> report = ws.add_to_draft({}, AddOptions{{"src"}, {}});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(ws.other_locked_sessions(), std::vector<std::string>{"other"});
  EXPECT_TRUE(texts_of(ws, NoticeKind::LeftOutForeign).empty());
  ASSERT_EQ(texts_of(ws, NoticeKind::Adopted).size(), 1u);
  EXPECT_TRUE(texts_of(ws, NoticeKind::Adopted)[0].starts_with(
      "Adopted src/a.rs from other's draft in 'main' (drafted "));
  ws.release_locks();

  // The other draft gave all it had; this one holds the edit, the notes and
  // the decision record, which is also on disk.
  EXPECT_FALSE(stored_draft("other").has_value());
  const protocol::Draft mine = stored_draft("tester").value();
  const protocol::WorkstreamState state = engine::apply_ops(*head, mine.ops, objects()).value();
  const engine::Contents contents = contents_of(state);
  EXPECT_EQ(contents.at("src/a.rs"), rust_functions({5, 2}));
  EXPECT_EQ(contents.at("notes.txt"), "mine\n");
  ASSERT_EQ(contents.size(), 3u);
  const auto decision = std::ranges::find_if(
      contents, [](const auto& entry) { return entry.first.starts_with(".norle/decisions/"); });
  ASSERT_NE(decision, contents.end());
  EXPECT_EQ(read_text(root_ / decision->first), decision->second);
  EXPECT_EQ(names(*report), (std::vector<std::string>{decision->first, "src/a.rs::a"}));
  const std::optional<Action::DraftUpdated> update = last_draft_update();
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->symbols, names(*report));
  EXPECT_EQ(update->via, protocol::DraftVia::Add);
  EXPECT_EQ(store::load_disk_marker(*repo_).value()->view, state.id);

  // Nothing is left to take or to leave out.
  WorkspaceImpl again = locked();
  const base::Result<AddReport> nothing = again.add({});
  ASSERT_TRUE(nothing.ok()) << error_of(nothing);
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(again.notices().empty());
}

TEST_F(AddTest, TargetsSelectFilesFoldersAndSymbols) {
  make_head({{"src/a.rs", rust_functions({1, 2})},
             {"srcx/a.rs", rust_functions({1, 2})},
             {"a.py", python_functions(1, 2)}});
  write_text(root_ / "src/a.rs", rust_functions({5, 2}));
  write_text(root_ / "srcx/a.rs", rust_functions({6, 2}));
  write_text(root_ / "a.py", python_functions(3, 4));

  WorkspaceImpl ws = locked();
  for (const std::vector<std::string>& targets :
       {std::vector<std::string>{"nowhere"}, std::vector<std::string>{"src", "sr"}}) {
    const base::Result<AddReport> refused = ws.add(targets);
    EXPECT_EQ(error_of(refused),
              "'" + targets.back() + "' does not match any file on disk or in 'main'.");
  }
  EXPECT_FALSE(stored_draft("tester").has_value());

  base::Result<AddReport> report = ws.add({"src"});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(names(*report), std::vector<std::string>{"src/a.rs::a"});

  report = ws.add({"a.py::g"});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::g"});
  const protocol::Draft draft = stored_draft("tester").value();
  EXPECT_EQ(collect_symbol_labels(draft.ops), (std::vector<std::string>{"a.py::g", "src/a.rs::a"}));
}

// Keys that begin with a folder target's name sort before, among and after
// the keys below it; only those below it, or the target itself, are taken.
TEST_F(AddTest, AFolderTargetTakesWhatLiesBelowItAndNothingBeside) {
  const std::vector<std::string> paths{"sr.rs",      "src-x/a.rs", "src.rs",   "src/a.rs",
                                       "src/b/c.rs", "src0.rs",    "srcx/a.rs"};
  engine::Contents files;
  for (const std::string& path : paths) files.emplace(path, rust_functions({1, 2}));
  make_head(files);
  for (const std::string& path : paths) write_text(root_ / path, rust_functions({5, 2}));
  write_text(root_ / "src/new.rs", rust_functions({1}));

  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> added;
  } cases[] = {
      {{"src/b"}, {"src/b/c.rs::a"}},
      {{"src/a.rs", "src.rs"}, {"src.rs::a", "src/a.rs::a"}},
      {{"src"}, {"src/new.rs"}},
      {{"."}, {"sr.rs::a", "src-x/a.rs::a", "src0.rs::a", "srcx/a.rs::a"}},
  };
  WorkspaceImpl ws = locked();
  for (const Case& c : cases) {
    const base::Result<AddReport> report = ws.add(c.targets);
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), c.added) << c.targets.front();
  }
}

TEST_F(AddTest, SecretsRefuseTheWholeAddBeforeAnythingIsWritten) {
  make_head({{"old.py", "key = '" + kAwsKey + "'\n"}, {"a.py", python_functions(1, 2)}});
  write_text(root_ / "old.py", "key = '" + kAwsKey + "'\n");
  write_text(root_ / "a.py", python_functions(1, 2));
  const std::vector<std::string> lines = {
      "-----BEGIN RSA PRIVATE KEY-----",
      "aws_key = " + kAwsKey,
      "token: " + joined("gh", "p_") + run_of(36),
      "token: " + joined("github", "_pat_") + run_of(22, "a_1B"),
      "OPENAI=" + joined("sk-pr", "oj-") + run_of(20, "aB-_9"),
      "KEY=" + joined("sk-an", "t-api03-") + run_of(40, "aB-_9"),
      "stripe: " + joined("sk_li", "ve_") + run_of(24),
      "slack " + joined("xo", "xb-") + "1234-abcdefgh",
      "maps: " + joined("AI", "za") + run_of(35, "Sy-D_8k2"),
  };
  const std::size_t logged = log_size();
  for (const std::string& line : lines) {
    const std::string text = "x = 1\n" + line + "\n";
    write_text(root_ / "conf.txt", text);
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> refused = ws.add({});
    const std::string expected =
        secrets_refusal("add", scan_files_for_secrets({{"conf.txt", text}}, {}, {}));
    EXPECT_EQ(error_of(refused), expected) << line;
    EXPECT_EQ(error_of(refused).find(line.substr(line.size() - 12)), std::string::npos);
    EXPECT_FALSE(stored_draft("tester").has_value());
    EXPECT_EQ(log_size(), logged);
  }
  fs::remove(root_ / "conf.txt");

  // The old secret in an unchanged file does not block an edit elsewhere.
  write_text(root_ / "a.py", python_functions(2, 2));
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::f"});
  }

  // An allowed folder lets its files through, not a sibling's.
  write_text(root_ / "fixtures/key.pem", "test key\n");
  write_text(root_ / "fixtures2/key.pem", "test key\n");
  WorkspaceImpl ws = locked();
  ws.set_allowed_secrets({"fixtures"});
  EXPECT_TRUE(ws.add({"fixtures"}).ok());
  const base::Result<AddReport> refused = ws.add({"fixtures2"});
  EXPECT_EQ(error_of(refused),
            secrets_refusal("add",
                            scan_files_for_secrets({{"fixtures2/key.pem", "test key\n"}}, {}, {})));
  EXPECT_EQ(collect_symbol_labels(stored_draft("tester")->ops),
            (std::vector<std::string>{"a.py::f", "fixtures/key.pem"}));
}

TEST_F(AddTest, AnOlderCopyKeepsTheWorkstreamsChanges) {
  const store::SharedState copy = stored_state({{"a.py", python_functions(1, 2)}});
  // The workstream changed g since the copy; the user edited f on the copy.
  const store::SharedState head = make_head({{"a.py", python_functions(1, 20)}});
  write_text(root_ / "a.py", python_functions(3, 2));
  rendered_from("a.py", copy->id);
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::f"});
    EXPECT_TRUE(texts_of(ws, NoticeKind::Note).empty());
    EXPECT_EQ(texts_of(ws, NoticeKind::BroughtUpToHead).size(), 1u);
  }
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(3, 20));
  EXPECT_TRUE(stored_draft("tester")->seen.empty());
}

TEST_F(AddTest, AnEditOnAnOlderCopyOfAChangedSymbolIsTakenAndNoted) {
  // The workstream changed f since the copy, and the user edited f too.
  const store::SharedState older = stored_state({{"a.py", python_functions(5, 20)}});
  make_head({{"a.py", python_functions(10, 20)}});
  write_text(root_ / "a.py", python_functions(6, 20));
  rendered_from("a.py", older->id);
  WorkspaceImpl ws = locked();
  const base::Result<AddReport> report = ws.add({});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(names(*report), std::vector<std::string>{"a.py::f"});
  EXPECT_EQ(texts_of(ws, NoticeKind::Note),
            std::vector<std::string>{
                "a.py::f: your edit is based on a version someone else changed since your copy; "
                "when you stitch it goes to them as a suggestion and the workstream keeps "
                "theirs."});
  const protocol::Draft draft = stored_draft("tester").value();
  const protocol::SymbolId f{"a.py", "f", protocol::SymbolKind::Function};
  ASSERT_TRUE(draft.seen.contains("a.py::f"));
  EXPECT_EQ(draft.seen.at("a.py::f"), engine::symbol_version_in_state(*older, f).value());
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(6, 20));
}

TEST_F(AddTest, AWholeFileCopyOlderThanTheHead) {
  const store::SharedState copy = stored_state({{"notes.txt", "one\n"}, {"b.txt", "b\n"}});
  make_head({{"notes.txt", "two\n"}, {"b.txt", "b\n"}});
  write_text(root_ / "b.txt", "b\n");
  rendered_from("b.txt", copy->id);
  // Untouched since the copy: the workstream's version is kept.
  write_text(root_ / "notes.txt", "one\n");
  rendered_from("notes.txt", copy->id);
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_TRUE(report->empty());
    EXPECT_EQ(texts_of(ws, NoticeKind::BroughtUpToHead).size(), 1u);
  }
  EXPECT_EQ(read_text(root_ / "notes.txt"), "two\n");
  EXPECT_FALSE(stored_draft("tester").has_value());

  // Edited on the older copy: taken, with the note and an older-copy mark.
  write_text(root_ / "notes.txt", "mine\n");
  rendered_from("notes.txt", copy->id);
  WorkspaceImpl ws = locked();
  const base::Result<AddReport> report = ws.add({});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(names(*report), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(texts_of(ws, NoticeKind::Note),
            std::vector<std::string>{
                "notes.txt: your copy is older than 'main' (someone else changed it since); "
                "when you stitch, your version goes to them as a suggestion and the workstream "
                "keeps theirs."});
  EXPECT_EQ(stored_draft("tester")->seen.count("notes.txt::<file>"), 1u);
  EXPECT_EQ(read_text(root_ / "notes.txt"), "mine\n");
}

// A checkout where nothing was ever rendered (a fresh server-mode one, say)
// gets the head's files where it has none; the files missing there were
// never on disk, so they are no deletion, and a file the user has is kept.
TEST_F(AddTest, AFreshCheckoutGetsTheHeadsFilesAndDraftsOnlyTheUsersEdits) {
  const store::SharedState head =
      make_head({{"a.py", python_functions(1, 2)}, {"docs/b.txt", "b\n"}, {"c.txt", "theirs\n"}});
  write_text(root_ / "c.txt", "mine\n");
  {
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
    EXPECT_EQ(names(*report), std::vector<std::string>{"c.txt"});
  }
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(1, 2));
  EXPECT_EQ(read_text(root_ / "docs/b.txt"), "b\n");
  EXPECT_EQ(read_text(root_ / "c.txt"), "mine\n");
  const protocol::Draft draft = stored_draft("tester").value();
  ASSERT_EQ(draft.ops.size(), 1u);
  EXPECT_EQ(draft.ops[0].touched_files(), std::vector<std::string>{"c.txt"});

  // From then on the checkout is rendered: a file deleted is a deletion.
  fs::remove(root_ / "docs/b.txt");
  WorkspaceImpl ws = locked();
  const base::Result<AddReport> report = ws.add({});
  ASSERT_TRUE(report.ok()) << error_of(report);
  EXPECT_EQ(names(*report), std::vector<std::string>{"docs/b.txt"});
  EXPECT_FALSE(fs::exists(root_ / "docs/b.txt"));
}

TEST_F(AddTest, ACallersScanStandsWhileTheDiskIsAsItWasScanned) {
  const store::SharedState first =
      make_head({{"a.py", python_functions(1, 2)}, {"b.txt", "one\n"}});
  write_text(root_ / "a.py", python_functions(1, 2));
  write_text(root_ / "b.txt", "one\n");
  {
    WorkspaceImpl ws = locked();
    ASSERT_TRUE(ws.add({}).ok());
  }
  // The scans below hold a version of a.py that the disk never had: the
  // draft shows which of the two the add read.
  const auto add_with = [this](const std::optional<protocol::Hash>& base, int f) {
    WorkspaceImpl ws = locked();
    const protocol::Hash scanned_base =
        base ? *base : ws.carry_draft_forward("main").value().draft_state->id;
    store::DiskScan scan;
    scan.changed.emplace("a.py", python_functions(f, 2));
    const base::Result<AddReport> report = ws.add({"a.py"}, ScannedDisk{scanned_base, scan});
    ASSERT_TRUE(report.ok()) << error_of(report);
  };
  const auto drafted = [this](const store::SharedState& head) {
    const protocol::Draft draft = stored_draft("tester").value();
    return contents_of(engine::apply_ops(*head, draft.ops, objects()).value()).at("a.py");
  };
  write_text(root_ / "a.py", python_functions(7, 2));

  add_with(std::nullopt, 8);
  EXPECT_EQ(drafted(first), python_functions(8, 2));

  // Taken against another state: the disk is read again.
  add_with(hash_of('9'), 9);
  EXPECT_EQ(drafted(first), python_functions(7, 2));

  // The head moved and keeping the un-added edits rewrote b.txt: the
  // caller's scan is stale and the disk is read again.
  const store::SharedState second =
      make_head({{"a.py", python_functions(1, 2)}, {"b.txt", "two\n"}});
  add_with(std::nullopt, 10);
  EXPECT_EQ(read_text(root_ / "b.txt"), "two\n");
  EXPECT_EQ(drafted(second), python_functions(7, 2));
}

// Files the draft creates and this add leaves alone are taken by their
// blobs, not read back: the draft comes out as a diff of everything would
// make it, whichever files changed beside them.
TEST_F(AddTest, FilesTheDraftCreatesStayAsTheDiffOfEverythingGivesThem) {
  const store::SharedState head = make_head({{"a.py", python_functions(1, 2)}});
  engine::Contents disk = {{"a.py", python_functions(1, 2)},
                           {"b.txt", "b\n"},
                           {"c.rs", "fn c() {}\n"},
                           {"d.bin", std::string("\xFF\x00", 2)},
                           {"e.py", python_functions(3, 1)}};
  const auto add_disk = [&] {
    for (const auto& [path, bytes] : disk) write_text(root_ / path, bytes);
    WorkspaceImpl ws = locked();
    const base::Result<AddReport> report = ws.add({});
    ASSERT_TRUE(report.ok()) << error_of(report);
  };
  add_disk();
  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"one created file edited",
       [&] { disk.insert_or_assign("c.rs", "fn c() { 1 }\n\nfn d() {}\n"); }},
      {"one created file removed",
       [&] {
         disk.erase("b.txt");
         fs::remove(root_ / "b.txt");
       }},
      {"a new file, and the head's file edited",
       [&] {
         disk.insert_or_assign("f.txt", "f\n");
         disk.insert_or_assign("a.py", python_functions(5, 2));
       }},
      {"a created file's bytes moved to a new name",
       [&] {
         disk.insert_or_assign("moved/e.py", disk.at("e.py"));
         disk.erase("e.py");
         fs::remove(root_ / "e.py");
       }},
  };
  for (const auto& change : changes) {
    change.make();
    add_disk();
    std::set<std::string, std::less<>> paths;
    for (const auto& [path, bytes] : disk) paths.insert(path);
    for (const auto& [path, file] : head->files) paths.insert(path);
    const std::vector<protocol::Operation> everything =
        diff_file_maps(objects(), *head, disk, paths).value();
    EXPECT_EQ(stored_draft("tester")->ops, everything) << change.change;
  }
}

// Beside a draft of files created whole, only the files an add changes are
// diffed and applied again: every add leaves the draft a diff of
// everything would give, and the state the next step finds is the one
// applying that draft gives, whether or not a head file is gone.
TEST_F(AddTest, EachAddLeavesTheDraftAndStateThatEverythingWouldGive) {
  const store::SharedState head =
      make_head({{"a.py", python_functions(1, 2)}, {"h.txt", "head\n"}});
  engine::Contents disk = {{"a.py", python_functions(1, 2)},
                           {"h.txt", "head\n"},
                           {"b.txt", "b\n"},
                           {"c.rs", "fn c() {}\n"},
                           {"d.bin", std::string("\xFF\x00", 2)},
                           {"e.py", python_functions(3, 1)}};
  const auto save = [&](const std::string& path, std::string bytes) {
    disk.insert_or_assign(path, bytes);
    write_text(root_ / path, bytes);
  };
  const auto remove = [&](const std::string& path) {
    disk.erase(path);
    fs::remove(root_ / path);
  };
  for (const auto& [path, bytes] : disk) write_text(root_ / path, bytes);
  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"everything added", [] {}},
      {"a created file saved", [&] { save("c.rs", "fn c() { 1 }\n"); }},
      {"another created file saved", [&] { save("e.py", python_functions(4, 1)); }},
      {"the head's file edited", [&] { save("a.py", python_functions(5, 2)); }},
      {"a created binary file saved", [&] { save("d.bin", std::string("\xFE\x01", 2)); }},
      {"the head's file edited back", [&] { save("a.py", python_functions(1, 2)); }},
      {"a created file saved as it was first", [&] { save("c.rs", "fn c() {}\n"); }},
      {"a created file with a head file's bytes", [&] { save("g.txt", "head\n"); }},
      {"that head file removed: a move", [&] { remove("h.txt"); }},
      {"the head's file removed beside them", [&] { remove("a.py"); }},
      {"the removed files back",
       [&] {
         save("a.py", python_functions(1, 2));
         save("h.txt", "head\n");
       }},
  };
  // The draft each add replaced: the log names it, and the store keeps it.
  const auto kept = [this](const std::optional<protocol::Hash>& id) {
    const std::optional<std::string> bytes =
        objects().get(engine::ObjectKind::Blob, id.value()).value();
    return json::from_bytes<protocol::Draft>(bytes.value()).value();
  };
  std::optional<protocol::Draft> replaced;
  for (const auto& change : changes) {
    change.make();
    {
      WorkspaceImpl ws = locked();
      const base::Result<AddReport> report = ws.add({});
      ASSERT_TRUE(report.ok()) << change.change << ": " << error_of(report);
    }
    std::set<std::string, std::less<>> paths;
    for (const auto& [path, bytes] : disk) paths.insert(path);
    for (const auto& [path, file] : head->files) paths.insert(path);
    const std::vector<protocol::Operation> everything =
        diff_file_maps(objects(), *head, disk, paths).value();
    const protocol::Draft draft = stored_draft("tester").value();
    EXPECT_EQ(draft.ops, everything) << change.change;
    const std::optional<Action::DraftUpdated> logged = last_draft_update();
    ASSERT_TRUE(logged.has_value()) << change.change;
    EXPECT_EQ(logged->after, store::draft_object_id(draft)) << change.change;
    EXPECT_EQ(kept(logged->after), draft) << change.change;
    if (replaced) {
      EXPECT_EQ(logged->before, store::draft_object_id(*replaced)) << change.change;
      EXPECT_EQ(kept(logged->before), *replaced) << change.change;
    } else {
      EXPECT_EQ(logged->before, std::nullopt) << change.change;
    }
    replaced = draft;
    WorkspaceImpl ws = locked();
    EXPECT_EQ(*ws.carry_draft_forward("main").value().draft_state,
              engine::apply_ops(*head, draft.ops, objects()).value())
        << change.change;
  }

  // Another writer's draft, its last creation left out: the carry applies
  // it rather than finding the state the last add remembered.
  protocol::Draft rewritten = stored_draft("tester").value();
  rewritten.ops.pop_back();
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", rewritten).ok());
  WorkspaceImpl ws = locked();
  EXPECT_EQ(*ws.carry_draft_forward("main").value().draft_state,
            engine::apply_ops(*head, rewritten.ops, objects()).value());
}

TEST(ChangedByLabel, NamesTheNewestChangeOfSomebodyElse) {
  const protocol::SymbolId f{"a.py", "f", protocol::SymbolKind::Function};
  const engine::ChangeAuthor me{"ann", "tester"};
  const engine::HistoryChange mine{me, hash_of('1'), std::nullopt, std::nullopt};
  const engine::HistoryChange bob{{"bob", std::nullopt}, hash_of('2'), std::nullopt, std::nullopt};
  const engine::HistoryChange bots{{"ann", "helper"}, hash_of('3'), std::nullopt, std::nullopt};
  const struct {
    engine::SymbolHistory changes;
    std::string who;
  } cases[] = {
      {{}, "someone else"},
      {{{f, {mine, mine}}}, "someone else"},
      {{{f, {mine, bob, bots}}}, "bob in 2222222222"},
      {{{f, {bots, bob}}}, "helper (ann) in 3333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(changed_by_label(me, c.changes, f), c.who);
}

}  // namespace
}  // namespace norle::workspace
