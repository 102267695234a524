#include "datasrv/data_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <span>
#include <thread>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "common/cloexec_socket.h"
#include "common/random_hex.h"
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

PortSlot::PortSlot() : key_(random_hex(32)) {}

std::optional<std::uint16_t> PortSlot::get() const {
    std::lock_guard lock(mutex_);
    return port_;
}

void PortSlot::set(std::optional<std::uint16_t> port) {
    std::lock_guard lock(mutex_);
    port_ = port;
    ++recording_;
}

std::uint64_t PortSlot::record(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
    return ++recording_;
}

void PortSlot::clear_if(std::uint64_t recording) {
    std::lock_guard lock(mutex_);
    if (recording_ == recording)
        port_.reset();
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

using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// One accepted connection. Its task alone uses the socket; the table's sweep reads only the
// deadline and the descriptor, under the table's lock.
struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), fd(socket.native_handle()) {}

    tcp::socket socket;
    const int fd;
    std::atomic<Clock::rep> deadline{0};
    // Guarded by the table's lock.
    Connection* prev = nullptr;
    Connection* next = nullptr;
    bool cut = false;

    void set_deadline(Clock::time_point at) {
        deadline.store(at.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void extend(Clock::duration by) { set_deadline(Clock::now() + by); }
};

// The open connections. Past the limit the server waits, on its own strand, until one ends;
// a periodic sweep shuts down those whose client stalled, which ends their task's wait.
class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
  public:
    ConnectionTable(asio::any_io_executor server, std::size_t max) : timer_(server), max_(max) {}

    bool full() const { return open_.load() >= max_; }
    std::size_t open() const { return open_.load(); }
    void add(Connection& c) {
        std::lock_guard lock(mutex_);
        c.next = head_;
        if (head_)
            head_->prev = &c;
        head_ = &c;
        ++open_;
    }
    // Before the socket closes, so that a sweep never shuts a descriptor that was reused.
    void remove(Connection& c) {
        {
            std::lock_guard lock(mutex_);
            (c.prev ? c.prev->next : head_) = c.next;
            if (c.next)
                c.next->prev = c.prev;
            --open_;
        }
        if (waiting_.load())
            asio::post(timer_.get_executor(),
                       [self = shared_from_this()] { self->timer_.cancel(); });
    }
    void sweep() {
        auto now = Clock::now().time_since_epoch().count();
        std::lock_guard lock(mutex_);
        for (Connection* c = head_; c; c = c->next)
            if (!c->cut && c->deadline.load(std::memory_order_relaxed) <= now) {
                c->cut = true;
                ::shutdown(c->fd, SHUT_RDWR);
            }
    }
    asio::awaitable<void> wait_for_room() {
        waiting_ = true;
        // A wake-up that crosses this test is caught by the periodic look.
        if (full()) {
            timer_.expires_after(std::chrono::seconds(1));
            co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        waiting_ = false;
    }
    // Also the server's pause after a failed accept; a stop cancels it.
    asio::steady_timer& timer() { return timer_; }

  private:
    asio::steady_timer timer_;
    const std::size_t max_;
    std::atomic<std::size_t> open_{0};
    std::atomic<bool> waiting_{false};
    std::mutex mutex_;
    Connection* head_ = nullptr;
};

// Reads what has arrived, waiting on the socket only when nothing has: a client's request is
// usually there by the time its connection is accepted. 0 bytes: the peer closed.
asio::awaitable<std::pair<error_code, std::size_t>> read_some(Connection& c, std::span<char> into) {
    for (;;) {
        auto n = ::recv(c.socket.native_handle(), into.data(), into.size(), 0);
        if (n >= 0)
            co_return std::pair{error_code{}, static_cast<std::size_t>(n)};
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            co_return std::pair{error_code(errno, boost::system::system_category()), 0};
        auto [ec] = co_await c.socket.async_wait(tcp::socket::wait_read,
                                                 asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return std::pair{ec, 0};
    }
}

asio::awaitable<bool> wait_writable(Connection& c) {
    auto [ec] =
        co_await c.socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

// After a send that took nothing (`n` <= 0, `err` its errno): whether to send again, once the
// socket takes more when it was full. A connection that is lost or idle too long ends the loop;
// so does 0 bytes taken, for a file that shrank since its size was read (the client sees a
// short answer).
asio::awaitable<bool> send_again(Connection& c, ssize_t n, int err) {
    if (n == 0)
        co_return false;
    if (err == EINTR)
        co_return true;
    if (err != EAGAIN && err != EWOULDBLOCK)
        co_return false;
    co_return co_await wait_writable(c);
}

// Writes the head and body with one system call where the socket takes them; `more` holds the
// last segment back for the file that follows.
asio::awaitable<bool> write_all(Connection& c, std::string_view head, std::string_view body,
                                bool more, Clock::duration idle) {
    std::size_t done = 0;
    const std::size_t total = head.size() + body.size();
    while (done < total) {
        iovec parts[2];
        int count = 0;
        if (done < head.size())
            parts[count++] = {const_cast<char*>(head.data() + done), head.size() - done};
        std::size_t into_body = done > head.size() ? done - head.size() : 0;
        if (into_body < body.size())
            parts[count++] = {const_cast<char*>(body.data() + into_body), body.size() - into_body};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        auto n = ::sendmsg(c.socket.native_handle(), &msg, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            c.extend(idle);
            continue;
        }
        if (!co_await send_again(c, n, errno))
            co_return false;
    }
    co_return true;
}

// The kernel copies the file to the connection: no read into memory, however long the range.
asio::awaitable<bool> send_file(Connection& c, FileSlice& file, Clock::duration idle) {
    auto offset = static_cast<off_t>(file.offset);
    std::uint64_t left = file.length;
    while (left > 0) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        auto n = ::sendfile(c.socket.native_handle(), file.fd.get(), &offset, chunk);
        if (n > 0) {
            left -= static_cast<std::uint64_t>(n);
            c.extend(idle);
            continue;
        }
        if (!co_await send_again(c, n, errno))
            co_return false;
    }
    co_return true;
}

asio::awaitable<bool> write_response(Connection& c, ServiceResponse& r, Clock::duration idle) {
    std::string head = response_head(r);
    if (!r.file)
        co_return co_await write_all(c, head, r.body, false, idle);
    if (!co_await write_all(c, head, {}, r.file->length > 0, idle))
        co_return false;
    co_return co_await send_file(c, *r.file, idle);
}

// The client may still be sending (a refused upload, bytes after its request). Closing with
// unread data resets the connection, which can destroy the answer before the client has read
// it: say that we are done, then drop what still comes, for a short while.
asio::awaitable<void> close_gently(Connection& c) {
    constexpr std::size_t kDrainLimit = 1 << 20;
    ::shutdown(c.fd, SHUT_WR);
    c.extend(std::chrono::seconds(2));
    std::array<char, kReadSize> scratch;
    for (std::size_t drained = 0; drained < kDrainLimit;) {
        auto [ec, n] = co_await read_some(c, scratch);
        if (ec || n == 0)
            break;
        drained += n;
    }
}

asio::awaitable<void> serve_connection(Connection* c, ServiceHandles handles, ServerLimits limits) {
    // Slow clients get the head's time in total, so that one trickling bytes cannot stay forever.
    c->extend(limits.head_timeout);

    RequestReader reader(handles.key);
    std::array<char, kReadSize> buffer;
    while (reader.state() == RequestReader::State::need_more) {
        bool body = reader.in_body();
        std::span<char> into = body ? reader.body_space() : std::span<char>(buffer);
        auto [ec, n] = co_await read_some(*c, into);
        if (ec)
            co_return;
        if (n == 0) {
            reader.end_of_stream();
            break;
        }
        if (body) {
            reader.body_received(n);
            c->extend(limits.idle_timeout);
        } else if (reader.feed(std::string_view(buffer.data(), n)); reader.in_body()) {
            c->extend(limits.idle_timeout);
        }
    }
    if (reader.state() == RequestReader::State::refused) {
        auto refusal = json_error(reader.refusal_status(), reader.refusal_message());
        if (co_await write_response(*c, refusal, limits.idle_timeout))
            co_await close_gently(*c);
        co_return;
    }
    if (reader.state() != RequestReader::State::done)
        co_return;
    ServiceRequest request = reader.take();
    auto [path, query] = split_query(request.target);
    Routed routed = co_await route_request(request, path_segments(path), query, handles);
    c->extend(limits.idle_timeout);
    bool written = co_await write_response(*c, routed.response, limits.idle_timeout);
    // The locks a route holds are released once its answer has been written.
    routed.held.clear();
    if (written && reader.left_unread())
        co_await close_gently(*c);
}

asio::awaitable<void> handle_connection(tcp::socket socket, ServiceHandles handles,
                                        ServerLimits limits,
                                        std::shared_ptr<ConnectionTable> table) {
    Connection c(std::move(socket));
    c.extend(limits.head_timeout);
    table->add(c);
    try {
        co_await serve_connection(&c, std::move(handles), limits);
    } catch (...) {
        // One connection's failure ends that connection only.
    }
    table->remove(c);
}

// Shuts down the connections that ran out of time, until the server has ended and the last
// connection it accepted is done.
asio::awaitable<void> sweep_connections(std::shared_ptr<ConnectionTable> table,
                                        std::shared_ptr<std::atomic<bool>> server_ended,
                                        ServerLimits limits) {
    auto period =
        std::clamp<Clock::duration>(std::min(limits.head_timeout, limits.idle_timeout) / 4,
                                    std::chrono::milliseconds(50), std::chrono::seconds(1));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!(server_ended->load() && table->open() == 0)) {
        timer.expires_after(period);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        table->sweep();
    }
}

// Errors of the listener itself; anything else (no descriptors or memory left, a connection
// that failed while queued) passes, and accepting goes on after a pause.
bool listener_broken(int err) {
    return err == EBADF || err == EINVAL || err == ENOTSOCK || err == EOPNOTSUPP || err == EFAULT;
}

struct ServerRecord {
    std::shared_ptr<PortSlot> port;
    std::uint64_t recording;
};

asio::awaitable<void> accept_connections(std::shared_ptr<tcp::acceptor> acceptor, StopReceiver stop,
                                         ServiceHandles handles, asio::io_context::executor_type io,
                                         ServerLimits limits, ServerRecord record) {
    constexpr auto kFirstPause = std::chrono::milliseconds(10);
    constexpr auto kLongestPause = std::chrono::milliseconds(500);
    auto table =
        std::make_shared<ConnectionTable>(acceptor->get_executor(), limits.max_connections);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(io, sweep_connections(table, ended, limits), asio::detached);
    unsigned watch = stop.watch([acceptor, table] {
        asio::post(acceptor->get_executor(), [acceptor, table] {
            error_code ignored;
            acceptor->close(ignored);
            table->timer().cancel();
        });
    });
    error_code ignored;
    acceptor->native_non_blocking(true, ignored);
    auto pause = std::chrono::milliseconds(kFirstPause);
    bool broken = false;
    while (!stop.stopped()) {
        if (table->full()) {
            co_await table->wait_for_room();
            continue;
        }
        // Straight from the queue while it holds connections, already non-blocking.
        int fd =
            ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            pause = kFirstPause;
            tcp::socket socket(io);
            error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                continue;
            }
            asio::co_spawn(io, handle_connection(std::move(socket), handles, limits, table),
                           asio::detached);
            continue;
        }
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            auto [ec] = co_await acceptor->async_wait(tcp::acceptor::wait_read,
                                                      asio::as_tuple(asio::use_awaitable));
            if (ec && !stop.stopped())
                broken = true;
            if (ec)
                break;
            continue;
        }
        if (err == EINTR || err == ECONNABORTED || err == EPROTO)
            continue;
        if (listener_broken(err)) {
            broken = true;
            break;
        }
        // Out of descriptors or memory: the connection stays queued and is taken once they are
        // free again.
        table->timer().expires_after(pause);
        co_await table->timer().async_wait(asio::as_tuple(asio::use_awaitable));
        pause = std::min(pause * 2, std::chrono::milliseconds(kLongestPause));
    }
    stop.unwatch(watch);
    acceptor->close(ignored);
    ended->store(true);
    // A server that ended by itself must not be reported as running, nor its port handed out.
    if (broken)
        record.port->clear_if(record.recording);
}

} // namespace

struct DataService::Impl {
    ServiceHandles handles{
        std::make_shared<Guarded<std::vector<ProjectEntry>>>(),
        std::make_shared<Guarded<std::optional<std::filesystem::path>>>(),
        std::make_shared<AsyncRwLock>(),
        std::make_shared<EventSinkSlot>(),
        std::string(),
    };
    std::shared_ptr<PortSlot> port = std::make_shared<PortSlot>();
    ServerLimits limits;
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

DataService::DataService(ServerLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->handles.key = impl_->port->key();
}
DataService::~DataService() = default;

void DataService::set_event_sink(EventSink sink) {
    impl_->handles.app->set(std::move(sink));
}

std::shared_ptr<const PortSlot> DataService::port_slot() const {
    return impl_->port;
}

std::unique_ptr<DataService> new_data_service(ServerLimits limits) {
    return std::make_unique<DataService>(limits);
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
    ec = open_cloexec(*acceptor);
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
    auto recording = s.port->record(port);
    {
        std::lock_guard lock(s.stop_mutex);
        s.stop = std::move(sender); // a sender of an overlapping start ends its server here
    }
    auto executor = acceptor->get_executor();
    asio::co_spawn(executor,
                   accept_connections(std::move(acceptor), std::move(receiver), s.handles,
                                      io.get_executor(), s.limits, ServerRecord{s.port, recording}),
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
    // The page's own requests carry it as the tunnel's do.
    out["key"] = s.port->key();
    return out;
}

std::string data_service_status_json(DataService& service) {
    return data_service_status(service).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

} // namespace kelbo::datasrv
