#include "remote/relay_host_session.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/bounded_json.h"
#include "common/relay_socket.h"
#include "common/text_format.h"
#include "platform/sidecar_lookup.h"
#include "remote/input_injection.h"
#include "remote/jpeg_snapshot.h"
#include "remote/link_pacer.h"
#include "remote/remote_texts.h"
#include "remote/status_ticker.h"
#include "remote/window_capture.h"

namespace kelbo::remote {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

EncoderQuality quality_preset(std::string_view level) {
    if (level == "hd")
        return {1792, 1800};
    if (level == "smooth")
        return {896, 300};
    return {1280, 800};
}

namespace {

constexpr auto kFastTick = 200ms;
constexpr auto kSlowTick = 500ms;
constexpr auto kNeedKeyGap = 1500ms;
constexpr auto kWatchdogGap = 2s;
constexpr auto kRestartPause = 80ms;
constexpr std::size_t kMessageLimit = std::size_t{1} << 20;
constexpr std::uint8_t kJpegFrameKind = 2;
// The smallest backlog bound, so that a low bit rate still lets a key frame through.
constexpr std::size_t kBacklogFloor = 16 * 1024;
// How often the connection of a held feeder is looked at again.
constexpr auto kHoldCheck = 10ms;

struct Connection {
    Connection(asio::any_io_executor executor, std::shared_ptr<ssl::context> tls)
        : tls_context(std::move(tls)), ws(executor, *tls_context) {}
    std::shared_ptr<ssl::context> tls_context; // outlives the stream that refers to it
    websocket::stream<ssl::stream<tcp::socket>> ws;

    void close_transport() {
        error_code ec;
        beast::get_lowest_layer(ws).close(ec);
    }
};

struct ConnectOutcome {
    std::shared_ptr<Connection> conn;
    bool timed_out = false;
    std::string error; // the client's reason when it failed
};

// One attempt, bounded as a whole by the connect limit; the stop signal is not watched.
asio::awaitable<ConnectOutcome> connect_relay(const std::string& url,
                                              std::shared_ptr<ssl::context> tls,
                                              const RemoteSettings& settings) {
    const std::optional<WssAddress> address = parse_wss_address(url);
    if (!address)
        co_return ConnectOutcome{nullptr, false, std::string(texts::kRelayAddressInvalid)};
    auto executor = co_await asio::this_coro::executor;
    auto conn = std::make_shared<Connection>(executor, std::move(tls));
    const RelayOpenResult opened = co_await open_relay_socket(
        std::shared_ptr<RelayStream>(conn, &conn->ws), *address, settings.connect_limit,
        kMessageLimit, settings.idle_limit);
    if (opened.error)
        co_return ConnectOutcome{nullptr, opened.timed_out, opened.error.message()};
    co_return ConnectOutcome{conn, false, {}};
}

// The one read that is always pending on a connection; its completion wakes the session.
struct ReadSlot {
    beast::flat_buffer buffer;
    bool pending = false;
    bool done = false;
    bool text = false;
    error_code ec;
};

// The receiving end of one encoder's output, pulled one item ahead so that the session can
// wait for it together with its other sources.
struct OutputPort {
    explicit OutputPort(EncoderOutputReceiver r) : receiver(std::move(r)) {}
    EncoderOutputReceiver receiver;
    std::optional<EncoderOutput> item;
    bool pulling = false;
    bool closed = false;
    asio::cancellation_signal cancel;
};

asio::awaitable<void> pull_output(std::shared_ptr<OutputPort> port,
                                  std::shared_ptr<asio::steady_timer> wake) {
    try {
        // Built outside the co_await expression: GCC 12 can free its temporaries early.
        auto receive = port->receiver.receive();
        std::optional<EncoderOutput> item = co_await std::move(receive);
        port->pulling = false;
        if (item)
            port->item = std::move(item);
        else
            port->closed = true;
        wake->cancel();
    } catch (const std::exception&) {
        port->pulling = false; // cancelled: the port is being dropped
    }
}

void drop_port(std::shared_ptr<OutputPort>& port) {
    if (port && port->pulling)
        port->cancel.emit(asio::cancellation_type::terminal);
    port.reset();
}

// Where a unit sent lies among the bytes handed to the connection: it ends at `end` and is
// `bytes` long.
struct SentUnit {
    std::uint64_t end = 0;
    std::size_t bytes = 0;
};

// A tick whose missed periods are skipped: one late delivery, then back onto the period's grid.
struct Tick {
    Clock::time_point due;
    Clock::duration period;
    bool ready(Clock::time_point now) const { return now >= due; }
    void advance(Clock::time_point now) {
        due += period;
        if (due <= now)
            due += ((now - due) / period + 1) * period;
    }
};

std::optional<double> number_field(const Json& command, const char* key) {
    auto it = command.find(key);
    if (it == command.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> text_field(const Json& command, const char* key) {
    auto it = command.find(key);
    if (it == command.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<Position> position_of(const Json& command) {
    auto nx = number_field(command, "nx");
    auto ny = number_field(command, "ny");
    if (!nx || !ny)
        return std::nullopt;
    return Position{*nx, *ny};
}

std::string pending_init(StreamSize size) {
    return format_text(R"({"type":"init","codec":"pending","fps":10,"w":{},"h":{}})", size.width,
                       size.height);
}

std::string codec_init(const CodecConfig& config, StreamSize size) {
    // Both texts are hexadecimal and Base64: nothing in them needs escaping.
    return format_text(R"({"type":"init","codec":"{}","description":"{}","fps":10,"w":{},"h":{}})",
                       config.codec, config.description, size.width, size.height);
}

enum class LinkEnd { stopped, lost };

class RelaySession : public std::enable_shared_from_this<RelaySession> {
  public:
    explicit RelaySession(SessionInputs inputs)
        : in_(std::move(inputs)), latest_(std::make_shared<LatestFrame>()),
          injector_(in_.window, in_.state->left_held, *in_.desktop.input),
          random_(std::random_device{}()) {}

    asio::awaitable<void> run();

  private:
    // Per relay connection.
    struct Link {
        std::shared_ptr<Connection> conn;
        std::shared_ptr<ReadSlot> read;
        bool jpeg = false;
        EncoderQuality quality{};
        std::optional<Encoder> encoder;
        std::shared_ptr<OutputPort> output;
        StreamSize size;
        Clock::time_point last_need_key;
        Clock::time_point last_restart;
        Tick fast{};
        Tick slow{};
        InputState input;
        // Set when the relay fell behind: access units are dropped until a key frame goes out.
        bool resync = false;
        bool key_requested = false;
        // Bytes handed to the connection, and where the last key frame and the last unit sent
        // lie among them.
        std::uint64_t sent_total = 0;
        SentUnit last_key;
        SentUnit last_unit;
        // Keeps the encoder's pictures to what the connection carries.
        std::shared_ptr<LinkPacer> pacer =
            std::make_shared<LinkPacer>(quality_preset("").bitrate_kbps);
        Clock::time_point hold_check;
    };

    void set_error(std::optional<std::string> text) {
        session_set_error(*in_.state, in_.token, std::move(text));
    }
    ErrorSink error_sink() const {
        return [state = in_.state, token = in_.token](std::string text) {
            session_set_error(*state, token, std::move(text));
        };
    }
    PictureSource pictures() const {
        return [latest = latest_]() -> std::optional<EncoderPicture> {
            auto frame = latest->get();
            if (!frame || !frame->pixels)
                return std::nullopt;
            const auto& bytes = frame->pixels;
            return EncoderPicture{std::shared_ptr<const std::uint8_t>(bytes, bytes->data()),
                                  bytes->size(), frame->width, frame->height};
        };
    }

    void start_capture_and_ticker();
    asio::awaitable<void> end_session();
    asio::awaitable<LinkEnd> serve(Link& link);
    void start_read(Link& link);
    // Takes the bytes into the coroutine's frame: GCC 12 may end a temporary of a co_await
    // expression before the write completes.
    asio::awaitable<void> send(Link& link, bool binary, std::string bytes);
    asio::awaitable<void> start_link_encoder(Link& link);
    asio::awaitable<void> restart_encoder(Link& link);
    asio::awaitable<void> handle_output(Link& link, EncoderOutput item);
    asio::awaitable<bool> admit_unit(Link& link, bool key);
    void observe_link(Link& link);
    asio::awaitable<void> handle_command(Link& link, const std::string& text);
    asio::awaitable<void> switch_mode(Link& link, const std::string& mode);
    asio::awaitable<void> jpeg_picture(Link& link);
    asio::awaitable<void> watchdog(Link& link);
    void emit(const char* event, const nlohmann::json& payload);

    SessionInputs in_;
    std::shared_ptr<LatestFrame> latest_;
    InputInjector injector_;
    std::filesystem::path ffmpeg_;
    std::shared_ptr<WindowCapture> capture_;
    CaptureEnded capture_state_ = make_capture_ended();
    std::optional<StopSender> ticker_stop_;
    std::shared_ptr<asio::steady_timer> wake_;
    std::minstd_rand random_;
    // The open connection, closed by a stop so that a send the relay does not take cannot hold
    // the session.
    std::weak_ptr<Connection> current_;
};

void RelaySession::start_capture_and_ticker() {
    auto started = start_window_capture(in_.window, latest_, *in_.desktop.capture);
    if (started) {
        capture_state_ = started->ended;
        capture_ = std::make_shared<WindowCapture>(std::move(*started));
    } else {
        set_error(started.error());
    }
    ticker_stop_.emplace();
    StatusTickerInputs ticker{
        error_sink(),
        [state = in_.state, token = in_.token](std::string_view prefix) {
            session_clear_error(*state, token, prefix);
        },
        [latest = latest_] {
            auto frame = latest->get();
            return frame && frame->sequence > 0;
        },
        [window = in_.window, api = in_.desktop.capture] { return window_minimized(window, *api); },
        capture_state_,
        ticker_stop_->receiver(),
    };
    asio::co_spawn(wake_->get_executor(), capture_status_ticker(std::move(ticker)), asio::detached);
}

asio::awaitable<void> RelaySession::end_session() {
    ticker_stop_.reset(); // dropping the sender ends the ticker
    if (capture_ && in_.desktop.blocking) {
        auto executor = co_await asio::this_coro::executor;
        auto done = std::make_shared<bool>(false);
        auto timer = std::make_shared<asio::steady_timer>(executor);
        in_.desktop.blocking->post([capture = capture_, executor, done, timer] {
            stop_window_capture(*capture);
            asio::post(executor, [done, timer] {
                *done = true;
                timer->cancel();
            });
        });
        while (!*done) {
            timer->expires_at(Clock::time_point::max());
            error_code ignored;
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    } else if (capture_) {
        stop_window_capture(*capture_);
    }
    capture_.reset();
    session_reset_link(*in_.state, in_.token);
}

asio::awaitable<void> RelaySession::run() {
    auto executor = co_await asio::this_coro::executor;
    wake_ = std::make_shared<asio::steady_timer>(executor);
    struct Unwatch {
        const StopReceiver& stop;
        unsigned id;
        ~Unwatch() { stop.unwatch(id); }
    } unwatch{in_.stop, in_.stop.watch([wake = wake_, executor, self = weak_from_this()] {
                  asio::post(executor, [wake, self] {
                      wake->cancel();
                      if (auto session = self.lock())
                          if (auto conn = session->current_.lock())
                              conn->close_transport();
                  });
              })};

    auto found = platform::find_sidecar("ffmpeg");
    if (!found) {
        set_error(found.error());
        session_reset_link(*in_.state, in_.token);
        co_return;
    }
    ffmpeg_ = std::move(*found);
    start_capture_and_ticker();

    auto tls = make_relay_tls_context();
    for (;;) {
        if (in_.stop.stopped())
            break;
        const std::string url = host_endpoint_url(in_.settings.relay_base, in_.ticket);
        ConnectOutcome outcome = co_await connect_relay(url, tls, in_.settings);
        if (!outcome.conn) {
            set_error(outcome.timed_out
                          ? std::string(texts::kRelayTimeout)
                          : format_text(texts::kRelayFailed, mask_text(outcome.error, in_.ticket)));
            if (co_await wait_unless_stopped(in_.stop, in_.settings.reconnect_wait))
                break;
            continue;
        }
        if (in_.stop.stopped()) {
            outcome.conn->close_transport();
            break;
        }

        Link link;
        link.conn = std::move(outcome.conn);
        current_ = link.conn;
        auto [width, height] = capture_size(in_.window, *latest_, *in_.desktop.capture);
        link.size = {width, height};
        link.read = std::make_shared<ReadSlot>();
        const std::string announcement = pending_init(link.size);
        error_code sent = co_await send_relay_message(link.conn->ws, false,
                                                      asio::buffer(announcement),
                                                      in_.settings.send_stall_limit);
        if (sent) {
            set_error(std::string(texts::kRelayDisconnected));
            bool stop = co_await wait_unless_stopped(in_.stop, in_.settings.reconnect_wait);
            link.conn->close_transport();
            if (stop)
                break;
            continue;
        }

        LinkEnd end = co_await serve(link);
        drop_port(link.output);
        link.conn->close_transport();
        if (end == LinkEnd::stopped)
            break;
        if (in_.stop.stopped() ||
            co_await wait_unless_stopped(in_.stop, in_.settings.reconnect_wait))
            break;
    }
    co_await end_session();
}

void RelaySession::start_read(Link& link) {
    auto slot = link.read;
    slot->pending = true;
    slot->done = false;
    slot->buffer.clear();
    link.conn->ws.async_read(slot->buffer,
                             [slot, wake = wake_, conn = link.conn](error_code ec, std::size_t) {
                                 slot->ec = ec;
                                 slot->text = conn->ws.got_text();
                                 slot->done = true;
                                 slot->pending = false;
                                 wake->cancel();
                             });
}

asio::awaitable<void> RelaySession::send(Link& link, bool binary, std::string bytes) {
    // A failed send is not acted on: a broken connection shows up on the read side (a send
    // the relay takes nothing of closes the connection).
    error_code ec = co_await send_relay_message(link.conn->ws, binary,
                                                asio::buffer(bytes.data(), bytes.size()),
                                                in_.settings.send_stall_limit);
    (void)ec;
    link.sent_total += bytes.size();
    link.pacer->sent(bytes.size(), Clock::now());
    observe_link(link);
}

asio::awaitable<void> RelaySession::start_link_encoder(Link& link) {
    auto start = start_encoder(ffmpeg_, error_sink(), pictures(), link.quality,
                               [pacer = link.pacer] { return pacer->feed(Clock::now()); });
    std::optional<StartedEncoder> started = co_await std::move(start);
    if (!started)
        co_return;
    link.pacer->encoder_idle();
    link.size = started->encoder.stream_size();
    link.encoder.emplace(std::move(started->encoder));
    link.output = std::make_shared<OutputPort>(std::move(started->output));
}

asio::awaitable<void> RelaySession::restart_encoder(Link& link) {
    co_await stop_encoder(link.encoder);
    drop_port(link.output);
    asio::steady_timer pause(co_await asio::this_coro::executor, kRestartPause);
    error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!link.jpeg)
        co_await start_link_encoder(link);
}

asio::awaitable<void> RelaySession::handle_output(Link& link, EncoderOutput item) {
    if (auto* config = std::get_if<CodecConfig>(&item)) {
        co_await send(link, false, codec_init(*config, link.size));
    } else if (!link.jpeg) {
        const Bytes& bytes = std::get<AccessUnit>(item).bytes;
        const bool key = !bytes.empty() && bytes.front() == 1;
        // Awaited on its own: GCC 12 mishandles a co_await inside a condition.
        const bool admitted = co_await admit_unit(link, key);
        if (admitted) {
            co_await send(link, true,
                          std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            link.last_unit = {link.sent_total, bytes.size()};
            if (key)
                link.last_key = link.last_unit;
        }
        // Sent or dropped, the picture no longer holds the feeder's next one.
        link.pacer->encoder_idle();
    }
}

void RelaySession::observe_link(Link& link) {
    auto now = Clock::now();
    link.pacer->observe(now, relay_queued_bytes(link.conn->ws), relay_unsent_bytes(link.conn->ws));
    link.hold_check = now + kHoldCheck;
}

asio::awaitable<bool> RelaySession::admit_unit(Link& link, bool key) {
    // What the relay has not taken yet: the connection's unacknowledged bytes and the units
    // still in the encoder's channel, against the bound's worth of the stream's bit rate.
    const std::uint64_t per_second = std::uint64_t{link.quality.bitrate_kbps} * 1000 / 8;
    const std::size_t limit = std::max<std::size_t>(
        kBacklogFloor, per_second * static_cast<std::uint64_t>(in_.settings.backlog_limit.count()) /
                           1000);
    // Neither the last key frame nor the last unit is counted while the relay is still taking
    // it: on a slow relay one picture alone (a key frame, a picture after a still one) may
    // outweigh the bound, the feeder gives the encoder no other until it has been sent, and
    // dropping the units after it would only start the stream again at a key frame, as large.
    auto waiting = [&] {
        const std::uint64_t unsent = relay_unsent_bytes(link.conn->ws);
        const std::uint64_t acked = link.sent_total - std::min(link.sent_total, unsent);
        auto left = [acked](const SentUnit& u) -> std::uint64_t {
            return acked < u.end ? std::min<std::uint64_t>(u.bytes, u.end - acked) : 0;
        };
        std::uint64_t exempt = left(link.last_key);
        if (link.last_unit.end != link.last_key.end)
            exempt += left(link.last_unit);
        return static_cast<std::size_t>(unsent - std::min(unsent, exempt)) +
               (link.output ? link.output->receiver.queued_bytes() : 0);
    };
    if (!link.resync && waiting() > limit) {
        // Everything queued is already late, and a unit that follows a dropped one cannot be
        // decoded: drop until a key frame.
        link.resync = true;
        link.key_requested = false;
        if (link.output)
            link.output->receiver.drop_queued_units();
    }
    if (!link.resync)
        co_return true;
    const std::size_t now_waiting = waiting();
    if (key && now_waiting <= limit) {
        link.resync = false;
        co_return true;
    }
    if (key)
        link.key_requested = false; // dropped too: ask for another once the relay has caught up
    if (!link.key_requested && now_waiting <= limit / 2) {
        // As a key-frame request does: a new encoder starts with one.
        link.key_requested = true;
        link.last_restart = Clock::now();
        co_await restart_encoder(link);
    }
    co_return false;
}

void RelaySession::emit(const char* event, const nlohmann::json& payload) {
    if (!in_.emit)
        return;
    try {
        in_.emit(event, payload);
    } catch (...) {
        // The page may be gone; its events are best effort.
    }
}

asio::awaitable<void> RelaySession::switch_mode(Link& link, const std::string& mode) {
    if (mode == "jpeg" && !link.jpeg) {
        link.jpeg = true;
        session_set_jpeg_mode(*in_.state, in_.token, true);
        co_await stop_encoder(link.encoder);
        drop_port(link.output);
    } else if (mode == "h264" && link.jpeg) {
        link.jpeg = false;
        session_set_jpeg_mode(*in_.state, in_.token, false);
        co_await stop_encoder(link.encoder);
        link.last_restart = Clock::now();
        co_await start_link_encoder(link);
    }
}

asio::awaitable<void> RelaySession::handle_command(Link& link, const std::string& text) {
    // Nesting beyond the bound is refused like text that is not JSON: the pong would copy and
    // write out whatever `t` holds.
    Json command = parse_bounded_json<Json>(text);
    if (!command.is_object())
        co_return;
    auto type = text_field(command, "type");
    if (!type)
        co_return;
    const std::string& name = *type;
    if (name == "move") {
        if (auto at = position_of(command))
            injector_.move_cursor_normalized(at->nx, at->ny);
    } else if (name == "down") {
        auto at = position_of(command);
        if (!at)
            co_return;
        injector_.move_cursor_normalized(at->nx, at->ny);
        if (text_field(command, "btn") == "mid")
            co_await injector_.middle_drag_start(link.input);
        else
            injector_.left_press();
    } else if (name == "up") {
        if (text_field(command, "btn") == "mid")
            injector_.middle_drag_end(link.input);
        else
            injector_.left_release();
    } else if (name == "click") {
        co_await injector_.click(position_of(command));
    } else if (name == "rclick") {
        co_await injector_.right_click(position_of(command));
    } else if (name == "scroll") {
        injector_.scroll(link.input, position_of(command), number_field(command, "dy").value_or(0),
                         number_field(command, "dx").value_or(0));
    } else if (name == "cursor") {
        injector_.relative_move(number_field(command, "dx").value_or(0),
                                number_field(command, "dy").value_or(0));
    } else if (name == "key") {
        if (auto key = text_field(command, "key"))
            if (auto vk = key_name_to_vk(*key))
                co_await injector_.press_key(*vk);
    } else if (name == "text") {
        if (auto typed = text_field(command, "text"); typed && !typed->empty())
            co_await injector_.type_text(*typed);
    } else if (name == "focus") {
        injector_.focus_window();
    } else if (name == "tool") {
        emit("remote-set-tool", text_field(command, "mode") == "pan" ? "pan" : "select");
    } else if (name == "cloud") {
        emit("remote-open-cloud", nullptr);
    } else if (name == "openassets") {
        emit("remote-open-assets", nullptr);
    } else if (name == "ping") {
        Json pong;
        auto t = command.find("t");
        pong["t"] = t == command.end() ? Json(nullptr) : *t;
        pong["type"] = "pong";
        co_await send(link, false, pong.dump());
    } else if (name == "mode") {
        if (auto mode = text_field(command, "mode"))
            co_await switch_mode(link, *mode);
    } else if (name == "quality") {
        auto level = text_field(command, "level");
        if (!level)
            co_return;
        EncoderQuality preset = quality_preset(*level);
        if (preset.width == link.quality.width && preset.bitrate_kbps == link.quality.bitrate_kbps)
            co_return;
        link.quality = preset;
        link.pacer->set_bitrate(preset.bitrate_kbps);
        if (!link.jpeg) {
            link.last_restart = Clock::now();
            co_await restart_encoder(link);
        }
    } else if (name == "need-key") {
        auto now = Clock::now();
        if (now - link.last_need_key < kNeedKeyGap)
            co_return;
        link.last_need_key = now;
        link.last_restart = now;
        co_await restart_encoder(link);
    }
}

asio::awaitable<void> RelaySession::jpeg_picture(Link& link) {
    auto snapshot = jpeg_snapshot(ffmpeg_, pictures());
    std::optional<Bytes> jpeg = co_await std::move(snapshot);
    if (!jpeg || !link.jpeg)
        co_return;
    std::string frame;
    frame.reserve(jpeg->size() + 1);
    frame.push_back(static_cast<char>(kJpegFrameKind));
    frame.append(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
    co_await send(link, true, std::move(frame));
}

asio::awaitable<void> RelaySession::watchdog(Link& link) {
    if (link.jpeg)
        co_return;
    auto size = latest_->size();
    if (!size)
        co_return;
    bool needed = !link.encoder || link.encoder->has_exited() ||
                  StreamSize{size->first, size->second} != link.size;
    auto now = Clock::now();
    if (needed && now - link.last_restart >= kWatchdogGap) {
        link.last_restart = now;
        co_await restart_encoder(link);
    }
}

asio::awaitable<LinkEnd> RelaySession::serve(Link& link) {
    // Connected set-up: every connection starts in H.264 mode at the default quality.
    session_link_open(*in_.state, in_.token);
    link.jpeg = false;
    link.quality = quality_preset("");
    co_await start_link_encoder(link);
    auto now = Clock::now();
    link.last_need_key = now - 5s;
    link.last_restart = now;
    link.input = InputState{};
    link.resync = false;
    link.key_requested = false;
    link.sent_total = 0;
    link.last_key = link.last_unit = {};
    link.fast = Tick{now, kFastTick};
    link.slow = Tick{now, kSlowTick};

    enum Source { stop, output, read, fast, slow, hold };
    std::array<Source, 6> order{stop, output, read, fast, slow, hold};
    start_read(link);
    for (;;) {
        // Encoder output is pulled one item ahead, so that its arrival wakes the loop.
        if (link.output && !link.output->item && !link.output->pulling && !link.output->closed) {
            link.output->pulling = true;
            asio::co_spawn(
                wake_->get_executor(), pull_output(link.output, wake_),
                asio::bind_cancellation_slot(link.output->cancel.slot(), asio::detached));
        }
        std::shuffle(order.begin(), order.end(), random_);
        now = Clock::now();
        const bool jpeg = link.jpeg;
        std::optional<Source> chosen;
        for (Source s : order) {
            bool ready = false;
            switch (s) {
            case stop:
                ready = in_.stop.stopped();
                break;
            case output:
                ready = link.output && link.output->item.has_value();
                break;
            case read:
                ready = link.read->done;
                break;
            case fast:
                ready = jpeg && link.fast.ready(now);
                break;
            case slow:
                ready = link.slow.ready(now);
                break;
            case hold:
                ready = link.pacer->held() && now >= link.hold_check;
                break;
            }
            if (ready) {
                chosen = s;
                break;
            }
        }
        if (!chosen) {
            auto deadline = jpeg ? std::min(link.fast.due, link.slow.due) : link.slow.due;
            if (link.pacer->held())
                deadline = std::min(deadline, link.hold_check);
            wake_->expires_at(deadline);
            error_code ignored;
            co_await wake_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            continue;
        }
        switch (*chosen) {
        case stop:
            co_await stop_encoder(link.encoder);
            if (link.input.middle_drag)
                injector_.release_middle_drag(link.input);
            injector_.release_held_left();
            co_return LinkEnd::stopped;
        case output: {
            EncoderOutput item = std::move(*link.output->item);
            link.output->item.reset();
            co_await handle_output(link, std::move(item));
            break;
        }
        case read: {
            link.read->done = false;
            if (link.read->ec) {
                // Disconnect: nothing stays pressed, the encoder goes with the connection.
                if (link.input.middle_drag)
                    injector_.release_middle_drag(link.input);
                co_await stop_encoder(link.encoder);
                injector_.release_held_left();
                session_set_connected(*in_.state, in_.token, false);
                co_return LinkEnd::lost;
            }
            if (link.read->text) {
                std::string text = beast::buffers_to_string(link.read->buffer.data());
                co_await handle_command(link, text);
            }
            start_read(link);
            break;
        }
        case fast:
            link.fast.advance(now);
            co_await jpeg_picture(link);
            break;
        case slow:
            link.slow.advance(now);
            co_await watchdog(link);
            break;
        case hold:
            observe_link(link);
            break;
        }
    }
}

} // namespace

asio::awaitable<void> run_remote_session(SessionInputs inputs) {
    auto session = std::make_shared<RelaySession>(std::move(inputs));
    co_await session->run();
}

} // namespace kelbo::remote
