/*
 * Reports one mirror change on the watcher's streams and, when a command is configured, runs it in
 * the checkout. report_mirror_change loads the stored state, fills in the new head and time,
 * writes the list of changed files, and passes control to run_on_change. That blocks until the
 * command ends and returns a Ran, which joins the same state before the single save at the end.
 * The two pump functions are the callbacks that carry the command's output lines to say().
 */
#include "mirror_run.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "mirror_state.h"
#include "norle/base/time.h"
#include "norle/platform/child_process.h"
#include "norle/platform/run_child.h"
#include "say.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// substr takes at most this many characters, so a shorter head is shown whole.
constexpr std::size_t kShortHead = 12;

// The system's text for a failure to start, without the layers around it.
std::string system_text(const base::Error& error) {
  if (const base::OsError* os = error.find<base::OsError>()) return os->message();
  return error.to_string();
}

platform::ChildCommand on_change_command(const fs::path& root, const std::string& command,
                                         const std::string& workstream,
                                         const MirrorChange& change) {
  platform::ChildCommand child = platform::shell_command(command);
  child.directory = root;
  // A missing previous head becomes an empty value, so the command finds the variable set either
  // way.
  child.env = {
      {"NORLE_WORKSTREAM", workstream},
      {"NORLE_HEAD", change.head},
      {"NORLE_PREVIOUS_HEAD", change.previous_head.value_or("")},
      {"NORLE_CHANGED_FILES", changed_list_path(root).string()},
      {"NORLE_CHANGED_COUNT", std::to_string(change.changed.size())},
  };
  return child;
}

// Runs the command to its end and prints how it ended; the run's record.
Ran run_on_change(const fs::path& root, const std::string& command, const std::string& workstream,
                  const MirrorChange& change) {
  say(false, "▶️  Running: " + command);
  // The steady clock keeps the duration right when the wall clock is set during the run; the
  // record's end time comes from the wall clock instead.
  const auto began = std::chrono::steady_clock::now();
  const platform::ChildRun run = platform::run_with_output(
      on_change_command(root, command, workstream, change), pump_child_stdout, pump_child_stderr);
  // Stays empty when the command could not start, when its status is an error, or when the status
  // carries no code. The first two print their own warning and then the "did not finish normally"
  // line as well.
  std::optional<std::int32_t> code;
  if (!run.started) {
    say(true, "⚠️  Could not run '" + command + "': " + system_text(run.status.error()));
  } else if (!run.status.ok()) {
    say(true, "⚠️  " + command + ": " + run.status.error().to_string());
  } else {
    code = run.status->code;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  const double secs = elapsed.count();
  const std::string shown = one_decimal(secs) + "s";
  if (!code) {
    say(true, "⚠️  '" + command + "' did not finish normally after " + shown);
  } else if (*code == 0) {
    say(false, "✅ '" + command + "' finished in " + shown);
  } else {
    say(true, "⚠️  '" + command + "' exited with " + std::to_string(*code) + " after " + shown);
  }
  return Ran{change.head, base::Timestamp::now(), code, secs};
}

void pump_line(bool is_err, std::string_view line) {
  std::string text = "   │ ";
  text += line;
  say(is_err, text);
}

}  // namespace

void report_mirror_change(const fs::path& root, const config::MirrorSettings& settings,
                          const MirrorChange& change) {
  const std::string& ws = settings.workstream;
  say(false, "🪞 '" + ws + "' is at " + change.head.substr(0, kShortHead) + " (" +
                 std::to_string(change.changed.size()) + " file(s) changed)");
  // Loading first keeps the earlier run in the record when no command is set. The file is saved
  // only after the command has ended, so until then it still holds the previous state.
  MirrorState state = load_mirror_state(root);
  state.workstream = ws;
  state.head = change.head;
  state.updated_at = base::Timestamp::now();
  if (settings.on_change) {
    const std::string& command = *settings.on_change;
    // Without the list the command still runs: it finds no file at
    // NORLE_CHANGED_FILES, never an older list.
    const base::Status listed = write_changed_list(root, change.changed);
    if (!listed.ok()) {
      say(true, "⚠️  Could not write the list of changed files for '" + command +
                    "'; it runs without one: " + listed.error().to_string());
    }
    state.ran = run_on_change(root, command, ws, change);
  }
  (void)save_mirror_state(root, state);
}

void pump_child_stdout(std::string_view line) { pump_line(false, line); }

void pump_child_stderr(std::string_view line) { pump_line(true, line); }

std::string one_decimal(double secs) {
  char text[64];
  // Rounds, so 3.04 gives "3.0" and 0.96 gives "1.0". snprintf never writes past the buffer; a
  // longer number would be cut at 63 characters.
  std::snprintf(text, sizeof text, "%.1f", secs);
  return text;
}

}  // namespace norle::watcher
