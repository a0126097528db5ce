// The remote backend's listing of suggestions.
#include <utility>

#include "norle/server/remote_backend.h"

namespace norle::server {

base::Result<std::vector<protocol::SuggestionRecord>> RemoteBackend::list_suggestions(
    std::optional<std::string> workstream, std::optional<std::string> owner,
    std::optional<std::string> author, std::optional<protocol::ItemState> state) const {
  // Filters left as nullopt are passed on as nullopt; no default is filled in here.
  protocol::NorleRequest request{protocol::requests::ListSuggestions{
      std::move(workstream), std::move(owner), std::move(author), state}};
  // A failed request returns its error from here.
  protocol::NorleResponse reply = NORLE_TRY(connection_->request(std::move(request)));
  auto* listed = std::get_if<protocol::responses::Suggestions>(&reply.v);
  if (listed == nullptr) return unexpected_reply_error(reply);
  // Moves the records out of the local reply, keeping the order in which they came.
  return std::move(listed->items);
}

}  // namespace norle::server
