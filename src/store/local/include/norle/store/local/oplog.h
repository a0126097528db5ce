// The operation log, `.norle/oplog.jsonl`: one compact entry a line, oldest
// first, each chained to the entry before it by "prev" and named by the
// hash of its content.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

using protocol::oplog::Action;
using protocol::oplog::OpLogEntry;

// Appends one entry, made now, under the named lock "oplog". The previous
// id is that of the last complete entry; a last line left without its line
// feed gets one, and a torn last line is cut off (with a warning on the
// error stream). Only the end of the file is read.
base::Result<OpLogEntry> append_oplog_entry(const Repo& repo, std::string_view actor,
                                            const std::optional<protocol::AgentInfo>& agent,
                                            std::string_view session, Action action);

// append_oplog_entry with the actor's user name, agent and session: the one
// way both repository backends and the store's own operations log.
base::Result<OpLogEntry> append_oplog_as(const Repo& repo, const Actor& actor, Action action);

// Every entry in file order; a missing log is empty. A complete line that
// does not read fails with "parsing .norle/oplog.jsonl (line <n>)"; a torn
// last line is left out with a warning. Takes no lock, changes nothing.
base::Result<std::vector<OpLogEntry>> read_oplog(const Repo& repo);

// BLAKE3 of "norle/oplog/v1\n" and the canonical JSON of the entry's six
// members other than "id".
protocol::Hash entry_id(const OpLogEntry& entry);

// The position of the first entry whose id is not its content hash or
// whose "prev" is not the id before it (none for the first); none when the
// whole chain holds.
std::optional<std::size_t> first_broken_link(const std::vector<OpLogEntry>& entries);

}  // namespace norle::store
