// The test server on 127.0.0.1 as ada's repository "repo-1" has it: a
// workstream model behind the answers a test gives first. For tests that
// link norle_test_server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/test_server/script.h"
#include "norle/test_server/test_server.h"
#include "norle/test_server/workstream_model.h"

namespace norle::test_support {

// An answer a test gives before the model; none lets the model answer.
using ServerAnswer =
    std::function<std::optional<protocol::NorleResponse>(const protocol::NorleRequest&)>;

// A server offering `features` that names ada on "repo-1" as the token's
// user, then lets `first` answer (when given), then `model`; its limits
// outlast any test.
inline test_server::TestServerOptions ada_server_options(
    std::shared_ptr<test_server::WorkstreamModel> model, std::vector<std::string> features,
    ServerAnswer first = {}) {
  test_server::TestServerOptions options;
  options.features = std::move(features);
  options.idle_limit = std::chrono::seconds(120);
  options.hard_limit = std::chrono::seconds(300);
  options.fallback = [model = std::move(model),
                      first = std::move(first)](const test_server::ReceivedRequest& r)
      -> std::optional<std::vector<test_server::Outgoing>> {
    if (std::holds_alternative<protocol::requests::Whoami>(r.request.v)) {
      protocol::responses::Whoami who;
      who.user = "ada";
      who.repo = "repo-1";
      return std::vector{test_server::reply(protocol::NorleResponse{std::move(who)})};
    }
    if (first) {
      if (std::optional<protocol::NorleResponse> answer = first(r.request)) {
        return std::vector{test_server::reply(std::move(*answer))};
      }
    }
    return test_server::answer_from(model)(r);
  };
  return options;
}

}  // namespace norle::test_support
