#pragma once
// The pieces of the data service that its server and every connection share by reference
// count, so that a request served after a start sees the list that start put in place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "datasrv/async_lock.h"

namespace kelbo::datasrv {

struct ProjectEntry {
    std::string id;
    std::string name;
    std::filesystem::path dir;
    std::uint64_t updatedAt = 0;
};

template <class T> struct Guarded {
    AsyncRwLock lock;
    T value{};
};

// Raises an app event in the page. It may throw to say that the page cannot be reached.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

class EventSinkSlot {
  public:
    void set(EventSink sink);
    // Nothing, or the reason the event could not be raised.
    Status raise(const std::string& event, const nlohmann::json& payload) const;

  private:
    mutable std::mutex mutex_;
    EventSink sink_;
};

// The port of the running server; read by the relay tunnel as well, with the key that every
// request must carry.
class PortSlot {
  public:
    PortSlot();
    std::optional<std::uint16_t> get() const;
    // Made once per run and never changed: the other accounts of the machine can reach the
    // port, but only the program's own callers (the tunnel, the page) hold this.
    const std::string& key() const { return key_; }
    void set(std::optional<std::uint16_t> port);
    // Records the port of a new server; the answer names this recording for `clear_if`.
    std::uint64_t record(std::uint16_t port);
    // A server that ended by itself clears its port, unless a newer one has been recorded since.
    void clear_if(std::uint64_t recording);

  private:
    mutable std::mutex mutex_;
    std::optional<std::uint16_t> port_;
    std::uint64_t recording_ = 0;
    std::string key_;
};

// How long a client may take and how many may be connected at once, so that slow or idle
// clients cannot hold the server's descriptors.
struct ServerLimits {
    // From the accept to the end of the request head.
    std::chrono::milliseconds head_timeout{30000};
    // Longest wait without progress while the body is read or the answer written.
    std::chrono::milliseconds idle_timeout{30000};
    // Open connections; past it, new ones wait in the listen queue.
    std::size_t max_connections = 256;
};

struct ServiceHandles {
    std::shared_ptr<Guarded<std::vector<ProjectEntry>>> projects;
    std::shared_ptr<Guarded<std::optional<std::filesystem::path>>> default_dir;
    // Guards no data: file writes and project creation hold it so that they never overlap.
    std::shared_ptr<AsyncRwLock> file_write;
    std::shared_ptr<EventSinkSlot> app;
    // What a request's "Authorization: Bearer" must hold.
    std::string key;
};

// {"id","name","updatedAt"} in this order.
nlohmann::ordered_json project_summary(const ProjectEntry& entry);

} // namespace kelbo::datasrv
