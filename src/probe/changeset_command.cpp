/*
 * Turns a changeset's JSON text into a report of its canonical bytes, its computed id and whether
 * the stated id matches, and prints that for standard input.
 */
#include "changeset_command.h"

#include <cstdio>

#include "norle/json/json.h"
#include "norle/protocol/states/changeset.h"

namespace norle::probe {

Report changeset_report(std::string_view input) {
  auto changeset = json::from_text<protocol::Changeset>(input);
  Report report;
  if (!changeset.ok()) {
    report.text = "error\n" + changeset.error().to_string() + "\n";
    return report;
  }
  report.ok = true;
  report.text = "canonical:\n" + changeset->canonical_bytes() + "\n";
  report.text += "id: " + changeset->compute_id().to_hex() + "\n";
  // A mismatch is a finding, not a failure: ok stays true and the exit status is 0.
  report.text += changeset->id_matches() ? "id_matches: true\n" : "id_matches: false\n";
  return report;
}

int run_changeset(Args args) {
  if (!args.empty()) return usage_error(*find_command("changeset"));
  const Report report = changeset_report(read_stdin());
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  return report.ok ? 0 : 1;
}

}  // namespace norle::probe
