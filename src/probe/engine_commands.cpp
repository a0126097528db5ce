/*
 * Runs the change engine on JSON input. Each command function parses its input, calls the engine
 * and returns an outcome of exit status and text; the first step that fails ends it with refused.
 * Those that need file states build them in a scratch store created for that one call. The run
 * functions turn away arguments, pass standard input on and hand the outcome to print.
 */
#include "engine_commands.h"

#include <map>
#include <string>
#include <utility>

#include "norle/engine/apply.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/diff.h"
#include "norle/json/json.h"
#include "scratch_store.h"

namespace norle::probe {

namespace {

CommandOutcome ok_line(std::string text) { return {0, "ok\n" + std::move(text) + "\n"}; }

// Each file's text; a file held as a blob as the blob's hash.
std::map<std::string, std::string> file_texts(const protocol::WorkstreamState& state) {
  std::map<std::string, std::string> out;
  for (const auto& [key, file] : state.files) {
    // A file that has segments or is withheld is rendered even if it also has a blob.
    const bool blob = file->blob && file->segments.empty() && !file->withheld;
    out.emplace(key, blob ? file->blob->to_hex() : file->render());
  }
  return out;
}

}  // namespace

CommandOutcome diff_command(std::string_view input) {
  auto read = json::from_text<DiffInput>(input);
  if (!read.ok()) return refused(read.error());
  auto scratch = ScratchStore::create();
  if (!scratch.ok()) return refused(scratch.error());
  const engine::ObjectStore& store = scratch->store();
  auto before = engine::state_from_files(read->before, store);
  if (!before.ok()) return refused(before.error());
  // Only the old side is built into a state here; the new side goes in as plain contents.
  auto ops = engine::diff_states(*before, read->after, store);
  if (!ops.ok()) return refused(ops.error());
  std::string out;
  json::to_compact(*ops, out);
  return ok_line(std::move(out));
}

CommandOutcome apply_command(std::string_view input) {
  auto read = json::from_text<ApplyInput>(input);
  if (!read.ok()) return refused(read.error());
  auto scratch = ScratchStore::create();
  if (!scratch.ok()) return refused(scratch.error());
  const engine::ObjectStore& store = scratch->store();
  auto state = engine::state_from_files(read->files, store);
  if (!state.ok()) return refused(state.error());
  auto applied = engine::apply_ops(*state, read->ops, store);
  if (!applied.ok()) return refused(applied.error());
  std::string out;
  json::to_compact(file_texts(*applied), out);
  return ok_line(std::move(out));
}

CommandOutcome carry_command(std::string_view input) {
  auto read = json::from_text<CarryInput>(input);
  if (!read.ok()) return refused(read.error());
  auto scratch = ScratchStore::create();
  if (!scratch.ok()) return refused(scratch.error());
  const engine::ObjectStore& store = scratch->store();
  auto base = engine::state_from_files(read->base, store);
  if (!base.ok()) return refused(base.error());
  // Built on the same base state that ours is compared with below, so the operations and theirs
  // share one starting point.
  auto theirs = engine::state_from_files_on_base(*base, read->theirs, store);
  if (!theirs.ok()) return refused(theirs.error());
  auto ops = engine::diff_states(*base, read->ours, store);
  if (!ops.ok()) return refused(ops.error());
  engine::CarryOutcome outcome = engine::carry_ops(*ops, *base, *theirs);

  // Carried operations keep the input order: the k-th one came from the
  // k-th operation that no note names.
  std::vector<bool> noted(ops->size(), false);
  // op_index is a position in *ops. Settled and conflicting operations alike are missing from
  // outcome.ops, so both kinds are marked.
  for (const auto& note : outcome.conflicts) noted[note.op_index] = true;
  for (const auto& note : outcome.settled) noted[note.op_index] = true;
  CarryReport report;
  std::size_t next = 0;
  // Each turn skips noted positions and then uses up one free position. With five operations and
  // notes naming 1 and 2, the three carried ones get op_index 0, 3 and 4. The scan stays in range
  // as long as every carried operation has an input operation without a note.
  for (protocol::Operation& op : outcome.ops) {
    while (noted[next]) ++next;
    // The operation is copied, not moved, because outcome.ops is applied to theirs below.
    report.carried.push_back({next++, op});
  }
  // The notes may be moved out only now, after the loops above have read their indexes.
  report.settled = std::move(outcome.settled);
  report.conflicts = std::move(outcome.conflicts);
  std::string out;
  json::to_compact(report, out);

  // When this fails, the report line already built is dropped and the error alone is returned.
  auto applied = engine::apply_ops(*theirs, outcome.ops, store);
  if (!applied.ok()) return refused(applied.error());
  out += '\n';
  json::to_compact(file_texts(*applied), out);
  return ok_line(std::move(out));
}

// Needs no scratch store: the id is computed from the input's values alone.
CommandOutcome change_request_id_command(std::string_view input) {
  auto read = json::from_text<ChangeRequestIdInput>(input);
  if (!read.ok()) return refused(read.error());
  // Presence decides the form: a workstream given as an empty string still selects the server's.
  const base::Uuid id =
      read->workstream
          ? engine::server_change_request_id(*read->workstream, read->symbol, read->base,
                                             read->this_side, read->other_side)
          : engine::change_request_id(read->symbol, read->base, read->this_side, read->other_side);
  return ok_line(id.to_string());
}

int run_diff(Args args) {
  // Status 2 is set before standard input is touched.
  if (!args.empty()) return print("diff", {2, {}});
  return print("diff", diff_command(read_stdin()));
}

int run_apply(Args args) {
  if (!args.empty()) return print("apply", {2, {}});
  return print("apply", apply_command(read_stdin()));
}

int run_carry(Args args) {
  if (!args.empty()) return print("carry", {2, {}});
  return print("carry", carry_command(read_stdin()));
}

int run_change_request_id(Args args) {
  if (!args.empty()) return print("change-request-id", {2, {}});
  return print("change-request-id", change_request_id_command(read_stdin()));
}

// Each line pairs with a NORLE_JSON_DECLARE in the header.
NORLE_JSON_DEFINE(DiffInput);
NORLE_JSON_DEFINE(ApplyInput);
NORLE_JSON_DEFINE(CarryInput);
NORLE_JSON_DEFINE(ChangeRequestIdInput);
NORLE_JSON_DEFINE(CarriedEntry);
NORLE_JSON_DEFINE(CarryReport);

}  // namespace norle::probe
