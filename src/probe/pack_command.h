// norle-probe pack: writes and reads the binary packs of the model.
//
//   norle-probe pack write <F|M|S>
//       reads a file state (F), a state manifest (M) or a workstream state
//       (S) as JSON from standard input and writes the pack's bytes to
//       standard output.
//   norle-probe pack read <F|M|S>
//       reads pack bytes from standard input and prints the value as
//       compact JSON followed by a line feed.
//
// A refusal prints "error" and the exact error text ("corrupt pack: ..."
// for a pack that does not read), each followed by a line feed, with exit
// status 1.
#pragma once

#include <string_view>

#include "commands.h"
#include "model_commands.h"

namespace norle::probe {

CommandOutcome pack_command(Args args, std::string_view input);
int run_pack(Args args);

}  // namespace norle::probe
