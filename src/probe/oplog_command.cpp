/*
 * Verifies or extends the operation log of a checkout. oplog_command checks the arguments, opens
 * the repo and hands over to verify or append; run_oplog adds standard input and printing.
 * Reading, linking and writing entries is left to the store.
 */
#include "oplog_command.h"

#include <utility>
#include <vector>

#include "norle/json/json.h"
#include "norle/store/local/oplog.h"

namespace norle::probe {

base::Result<OpLogCheck> check_oplog(const store::Repo& repo) {
  // A log that does not read returns its error from here, before any link is examined.
  const std::vector<store::OpLogEntry> entries = NORLE_TRY(store::read_oplog(repo));
  return OpLogCheck{entries.size(), store::first_broken_link(entries)};
}

namespace {

CommandOutcome verify(const store::Repo& repo) {
  auto check = check_oplog(repo);
  if (!check.ok()) return refused(check.error());
  CommandOutcome outcome;
  outcome.text = "entries: " + std::to_string(check->entries) + "\n";
  // The index counts from 0 and the printed number from 1, so a break at index 0 prints "entry 1".
  // A broken chain still exits with status 0; callers have to read the text.
  if (check->broken_at)
    outcome.text += "chain: broken at entry " + std::to_string(*check->broken_at + 1) + "\n";
  else
    outcome.text += "chain: ok\n";
  return outcome;
}

CommandOutcome append(const store::Repo& repo, std::string_view input) {
  auto request = json::from_bytes<OpLogAppend>(input);
  if (!request.ok()) return refused(request.error());
  auto entry = store::append_oplog_entry(repo, request->actor, request->agent, request->session,
                                         std::move(request->action));
  if (!entry.ok()) return refused(entry.error());
  CommandOutcome outcome;
  // Prints the entry returned by the store, which has the id and the link to the previous entry
  // that the request lacks.
  json::to_compact(*entry, outcome.text);
  outcome.text += '\n';
  return outcome;
}

}  // namespace

CommandOutcome oplog_command(Args args, std::string_view input) {
  // The count is tested first, which keeps args[0] and args[1] in range.
  if (args.size() != 2 || (args[0] != "verify" && args[0] != "append")) return {2, {}};
  const store::Repo repo{std::filesystem::path(args[1])};
  return args[0] == "verify" ? verify(repo) : append(repo, input);
}

int run_oplog(Args args) {
  // Input is read just for a well-formed append, so verify and bad command lines do not wait for
  // it.
  const bool appends = args.size() == 2 && args[0] == "append";
  return print("oplog", oplog_command(args, appends ? read_stdin() : std::string{}));
}

NORLE_JSON_DEFINE(OpLogAppend);

}  // namespace norle::probe
