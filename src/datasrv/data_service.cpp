#include "datasrv/data_service.h"

#include <array>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "common/stop_signal.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "datasrv/datasrv_texts.h"
#include "datasrv/http_message.h"
#include "datasrv/routes.h"
#include "datasrv/text_rules.h"

namespace kelbo::datasrv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void EventSinkSlot::set(EventSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

Status EventSinkSlot::raise(const std::string& event, const nlohmann::json& payload) const {
    EventSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (!sink)
        return fail(texts::no_event_sink);
    try {
        sink(event, payload);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail(texts::no_event_sink);
    }
    return {};
}

std::optional<std::uint16_t> PortSlot::get() const {
    std::lock_guard lock(mutex_);
    return port_;
}

void PortSlot::set(std::optional<std::uint16_t> port) {
    std::lock_guard lock(mutex_);
    port_ = port;
}

nlohmann::ordered_json project_summary(const ProjectEntry& entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["updatedAt"] = entry.updatedAt;
    return out;
}

namespace {

constexpr int kRuntimeThreads = 4;

// The threads the server and its connections run on. File reads and writes of the routes are
// blocking calls, so more than one thread keeps one slow disk request from holding up others.
class Runtime {
  public:
    Runtime() : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < kRuntimeThreads; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }
    ~Runtime() {
        work_.reset();
        io_.stop();
        for (auto& t : threads_)
            t.join();
    }
    asio::io_context& io() { return io_; }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

asio::awaitable<void> serve_connection(tcp::socket socket, ServiceHandles handles) {
    RequestReader reader;
    std::array<char, kReadSize> buffer;
    while (reader.state() == RequestReader::State::need_more) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                       asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::eof)
            reader.end_of_stream();
        else if (ec)
            co_return;
        else
            reader.feed(std::string_view(buffer.data(), n));
    }
    if (reader.state() != RequestReader::State::done)
        co_return;
    ServiceRequest request = reader.take();
    auto [path, query] = split_query(request.target);
    Routed routed = co_await route_request(request, path_segments(path), query, handles);
    std::string head = response_head(routed.response);
    std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(routed.response.body)};
    co_await asio::async_write(socket, parts, asio::as_tuple(asio::use_awaitable));
    // The held locks go with `routed`, after the answer has been written.
}

asio::awaitable<void> handle_connection(tcp::socket socket, ServiceHandles handles) {
    try {
        co_await serve_connection(std::move(socket), std::move(handles));
    } catch (...) {
        // One connection's failure ends that connection only.
    }
}

asio::awaitable<void> accept_connections(std::shared_ptr<tcp::acceptor> acceptor, StopReceiver stop,
                                         ServiceHandles handles,
                                         asio::io_context::executor_type io) {
    unsigned watch = stop.watch([acceptor] {
        asio::post(acceptor->get_executor(), [acceptor] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    });
    for (;;) {
        auto [ec, socket] =
            co_await acceptor->async_accept(io, asio::as_tuple(asio::use_awaitable));
        if (ec || stop.stopped())
            break;
        asio::co_spawn(io, handle_connection(std::move(socket), handles), asio::detached);
    }
    stop.unwatch(watch);
    boost::system::error_code ignored;
    acceptor->close(ignored);
}

} // namespace

struct DataService::Impl {
    ServiceHandles handles{
        std::make_shared<Guarded<std::vector<ProjectEntry>>>(),
        std::make_shared<Guarded<std::optional<std::filesystem::path>>>(),
        std::make_shared<AsyncRwLock>(),
        std::make_shared<EventSinkSlot>(),
    };
    std::shared_ptr<PortSlot> port = std::make_shared<PortSlot>();
    std::mutex stop_mutex;
    std::optional<StopSender> stop;
    std::mutex runtime_mutex;
    std::unique_ptr<Runtime> runtime; // last: its threads end before anything above goes

    asio::io_context& io() {
        std::lock_guard lock(runtime_mutex);
        if (!runtime)
            runtime = std::make_unique<Runtime>();
        return runtime->io();
    }

    ~Impl() {
        {
            std::lock_guard lock(stop_mutex);
            stop.reset();
        }
        std::lock_guard lock(runtime_mutex);
        runtime.reset();
    }
};

DataService::DataService() : impl_(std::make_unique<Impl>()) {}
DataService::~DataService() = default;

void DataService::set_event_sink(EventSink sink) {
    impl_->handles.app->set(std::move(sink));
}

std::shared_ptr<const PortSlot> DataService::port_slot() const {
    return impl_->port;
}

std::unique_ptr<DataService> new_data_service() {
    return std::make_unique<DataService>();
}

Result<std::uint16_t> data_service_start(DataService& service, std::vector<ProjectInput> projects,
                                         std::optional<std::string> default_dir) {
    auto& s = service.impl();
    std::vector<ProjectEntry> list;
    for (auto& p : projects) {
        if (trim_unicode_space(p.id).empty() || trim_unicode_space(p.dir).empty())
            continue;
        list.push_back(
            {std::move(p.id), std::move(p.name), std::filesystem::path(p.dir), p.updatedAt});
    }
    {
        auto guard = s.handles.projects->lock.lock_blocking();
        s.handles.projects->value = std::move(list);
    }
    std::optional<std::filesystem::path> folder;
    if (default_dir) {
        auto trimmed = trim_unicode_space(*default_dir);
        if (!trimmed.empty())
            folder = std::filesystem::path(std::string(trimmed));
    }
    {
        auto guard = s.handles.default_dir->lock.lock_blocking();
        s.handles.default_dir->value = std::move(folder);
    }
    if (auto running = s.port->get())
        return *running;

    auto& io = s.io();
    auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(io));
    boost::system::error_code ec;
    acceptor->open(tcp::v4(), ec);
    if (!ec)
        acceptor->bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail(format_text(texts::bind_failed, sys_error_text(ec.value())));
    auto local = acceptor->local_endpoint(ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        return fail(format_text(texts::port_read_failed, sys_error_text(ec.value())));
    }
    std::uint16_t port = local.port();

    StopSender sender;
    StopReceiver receiver = sender.receiver();
    s.port->set(port);
    {
        std::lock_guard lock(s.stop_mutex);
        s.stop = std::move(sender); // a sender of an overlapping start ends its server here
    }
    auto executor = acceptor->get_executor();
    asio::co_spawn(
        executor,
        accept_connections(std::move(acceptor), std::move(receiver), s.handles, io.get_executor()),
        asio::detached);
    return port;
}

Result<nlohmann::json> data_service_start_json(DataService& service, const nlohmann::json& args) {
    constexpr const char* command = "data_service_start";
    auto arg_error = [&](const char* key, const std::string& reason) {
        return fail(format_text("invalid args `{}` for command `{}`: {}", key, command, reason));
    };
    auto projects_it = args.is_object() ? args.find("projects") : args.end();
    if (!args.is_object() || projects_it == args.end())
        return arg_error("projects",
                         format_text("command {} missing required key {}", command, "projects"));
    auto projects = read_project_inputs(*projects_it);
    if (!projects)
        return arg_error("projects", projects.error());
    std::optional<std::string> default_dir;
    if (auto it = args.find("defaultDir"); it != args.end() && !it->is_null()) {
        if (!it->is_string())
            return arg_error("defaultDir", type_error(*it, "a string"));
        default_dir = it->get<std::string>();
    }
    auto port = data_service_start(service, std::move(*projects), std::move(default_dir));
    if (!port)
        return std::unexpected(port.error());
    return nlohmann::json(*port);
}

void data_service_stop(DataService& service) {
    auto& s = service.impl();
    {
        std::lock_guard lock(s.stop_mutex);
        if (s.stop) {
            s.stop->stop();
            s.stop.reset();
        }
    }
    s.port->set(std::nullopt);
}

nlohmann::ordered_json data_service_status(DataService& service) {
    auto& s = service.impl();
    auto port = s.port->get();
    auto list = nlohmann::ordered_json::array();
    {
        auto guard = s.handles.projects->lock.lock_shared_blocking();
        for (auto& entry : s.handles.projects->value)
            list.push_back(project_summary(entry));
    }
    nlohmann::ordered_json out;
    out["running"] = port.has_value();
    out["port"] = port ? nlohmann::ordered_json(*port) : nlohmann::ordered_json(nullptr);
    out["projects"] = std::move(list);
    return out;
}

std::string data_service_status_json(DataService& service) {
    return data_service_status(service).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

} // namespace kelbo::datasrv
