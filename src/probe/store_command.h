// norle-probe store: the checks of a checkout's `.norle` store.
//
//   norle-probe store verify <checkout>
//       checks <checkout>/.norle as norle/store/store_check.h says and prints one line
//       per fault, then the summary "store: ok (<counts>)" (exit status 0)
//       or "store: <n> problem(s) (<counts>)" (exit status 1), where
//       <counts> reads "<n> blobs, <n> changesets, <n> file objects, <n>
//       manifests, <n> cache packs, <n> oplog entries". Without a .norle
//       folder it prints "error" and "<path> is not a folder", with exit
//       status 1.
#pragma once

#include "commands.h"
#include "model_commands.h"

namespace norle::probe {

CommandOutcome store_command(Args args);
int run_store(Args args);

}  // namespace norle::probe
