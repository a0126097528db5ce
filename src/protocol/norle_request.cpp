/*
 * Compiles the JSON code of NorleRequest in one place, by explicit instantiation: reading from
 * text and from buffered content, writing to text and to a value tree, and diagnostic output.
 */
#include "norle/protocol/norle_request.h"

#include "norle/json/json.h"

namespace norle::protocol::requests {

// Defaulted out of line, so the comparison is generated here, not in including files.
bool operator==(const WorkstreamStatus&, const WorkstreamStatus&) = default;

}  // namespace norle::protocol::requests

namespace norle::json {
template bool read_described<protocol::NorleRequest>(TextReader&, protocol::NorleRequest&);
template bool read_described<protocol::NorleRequest>(Content&&, protocol::NorleRequest&, TreeCtx&);
template void write_described<TextWriter, protocol::NorleRequest>(TextWriter&,
                                                                  const protocol::NorleRequest&);
template void write_described<ValueWriter, protocol::NorleRequest>(ValueWriter&,
                                                                   const protocol::NorleRequest&);
template void diag<protocol::NorleRequest>(DiagWriter&, const protocol::NorleRequest&);
}  // namespace norle::json
