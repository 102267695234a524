#pragma once
// The local project data service: an HTTP/1.1 server on 127.0.0.1 through which the paired
// phone, by way of the relay tunnel, reaches the desktop's project folders. The page starts it
// with its project list, stops it, and asks for its status. The service runs its server on a
// small runtime of its own, started on the first start and ended when the service is destroyed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "datasrv/project_input.h"
#include "datasrv/service_state.h"

namespace kelbo::datasrv {

class DataService {
  public:
    explicit DataService(ServerLimits limits = {});
    ~DataService();
    DataService(const DataService&) = delete;
    DataService& operator=(const DataService&) = delete;

    // Where "remote-run" goes; until one is set, run requests answer that the page is not ready.
    void set_event_sink(EventSink sink);
    // The port of the running server, shared with the relay tunnel.
    std::shared_ptr<const PortSlot> port_slot() const;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<DataService> new_data_service(ServerLimits limits = {});

// Replaces the project list and the default folder, then answers the port of the running
// server, or binds a new one on 127.0.0.1 and answers its port.
Result<std::uint16_t> data_service_start(DataService& service, std::vector<ProjectInput> projects,
                                         std::optional<std::string> default_dir);
// The same from the page's JSON arguments {projects, defaultDir?}, with the argument-error texts
// of the command table; answers the port as a JSON integer.
Result<nlohmann::json> data_service_start_json(DataService& service, const nlohmann::json& args);
void data_service_stop(DataService& service);
// {"running":…,"port":…,"projects":[{"id","name","updatedAt"}…]}, keys in this order.
nlohmann::ordered_json data_service_status(DataService& service);
std::string data_service_status_json(DataService& service);

} // namespace kelbo::datasrv
