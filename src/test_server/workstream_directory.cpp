// The test server's workstream directory: descriptions, the list, creating,
// archiving and restoring workstreams, and the promotions.
#include <type_traits>

#include "norle/test_server/workstream_model.h"

namespace norle::test_server {
namespace {

using protocol::ErrorCode;
using protocol::NorleResponse;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

// 2026-01-01T00:00:00Z.
constexpr std::int64_t kCreatedAt = 1767225600;

NorleResponse unknown_workstream(const std::string& name) {
  return refusal(ErrorCode::NotFound, "workstream " + name + " not found");
}

}  // namespace

protocol::WorkstreamInfo WorkstreamModel::info_of(const std::string& name,
                                                  const ModelWorkstream& ws) {
  protocol::WorkstreamInfo info;
  info.slug = name;
  info.parent = ws.parent;
  info.head = ws.head;
  info.settings = ws.settings;
  info.created_by = "ada";
  info.created_at = base::Timestamp::from_unix(kCreatedAt, 0);
  info.archived_at = ws.archived_at;
  if (ws.archived_at) info.archived_by = "ada";
  return info;
}

std::optional<NorleResponse> WorkstreamModel::answer_directory(
    const protocol::NorleRequest& request) {
  return std::visit(
      [&](const auto& r) -> std::optional<NorleResponse> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, rq::GetWorkstream>) {
          auto it = workstreams_.find(r.workstream);
          if (it == workstreams_.end()) return unknown_workstream(r.workstream);
          return NorleResponse{rs::Workstream{info_of(it->first, it->second)}};
        } else if constexpr (std::is_same_v<R, rq::ListWorkstreams>) {
          rs::Workstreams out;
          for (const auto& [name, ws] : workstreams_) {
            if (r.archived || !ws.archived_at) out.workstreams.push_back(info_of(name, ws));
          }
          return NorleResponse{std::move(out)};
        } else if constexpr (std::is_same_v<R, rq::ListPromotions>) {
          rs::Promotions out;
          for (const protocol::PromotionRecord& p : promotions_) {
            if ((!r.from || p.from == *r.from) && (!r.to || p.to == *r.to)) out.items.push_back(p);
          }
          return NorleResponse{std::move(out)};
        } else if constexpr (std::is_same_v<R, rq::CreateWorkstream>) {
          if (workstreams_.contains(r.slug)) {
            return refusal(ErrorCode::Conflict, "workstream " + r.slug + " exists");
          }
          ModelWorkstream created;
          if (r.parent) {
            auto parent = workstreams_.find(*r.parent);
            if (parent == workstreams_.end()) return unknown_workstream(*r.parent);
            created.head = parent->second.head;
          }
          created.parent = r.parent;
          created.settings = r.settings.value_or(protocol::WorkstreamSettings{});
          auto it = workstreams_.emplace(r.slug, std::move(created)).first;
          return NorleResponse{rs::Workstream{info_of(it->first, it->second)}};
        } else if constexpr (std::is_same_v<R, rq::ArchiveWorkstream>) {
          auto it = workstreams_.find(r.workstream);
          if (it == workstreams_.end()) return unknown_workstream(r.workstream);
          it->second.archived_at = base::Timestamp::from_unix(kCreatedAt + 60, 0);
          rs::WorkstreamArchived out;
          out.workstream = info_of(it->first, it->second);
          return NorleResponse{std::move(out)};
        } else if constexpr (std::is_same_v<R, rq::RestoreWorkstream>) {
          auto it = workstreams_.find(r.workstream);
          if (it == workstreams_.end()) return unknown_workstream(r.workstream);
          it->second.archived_at.reset();
          return NorleResponse{rs::Workstream{info_of(it->first, it->second)}};
        } else {
          return std::nullopt;
        }
      },
      request.v);
}

}  // namespace norle::test_server
