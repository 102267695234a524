#include "datasrv/data_service.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "../support/file_bytes.h"
#include "case_name.h"
#include "temp_folder.h"
#include "test_client.h"

namespace fs = std::filesystem;
using namespace kelbo::datasrv;
using kelbo::test::can_connect;
using kelbo::test::http_request;
using kelbo::test::RawConnection;
using kelbo::test::TempFolder;
using nlohmann::json;

namespace {

template <class F> bool eventually(F condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::uint16_t start(DataService& ds, const json& args) {
    auto r = data_service_start_json(ds, args);
    EXPECT_TRUE(r) << r.error();
    if (!r)
        return 0;
    kelbo::test::ServiceKeys::remember(r->get<std::uint16_t>(), ds.port_slot()->key());
    return r->get<std::uint16_t>();
}

TEST(DataServiceCommands, StartStopStatusLifecycle) {
    auto ds = new_data_service();
    const std::string key = R"(,"key":")" + ds->port_slot()->key() + R"("})";
    EXPECT_EQ(data_service_status_json(*ds), R"({"running":false,"port":null,"projects":[])" + key);
    data_service_stop(*ds); // stop while stopped changes nothing
    EXPECT_EQ(data_service_status_json(*ds), R"({"running":false,"port":null,"projects":[])" + key);

    auto port =
        start(*ds, {{"projects", json::array({{{"id", "a"}, {"name", "A"}, {"dir", "/x"}}})}});
    ASSERT_NE(port, 0);
    EXPECT_EQ(ds->port_slot()->get(), port);
    EXPECT_EQ(data_service_status_json(*ds),
              R"({"running":true,"port":)" + std::to_string(port) +
                  R"(,"projects":[{"id":"a","name":"A","updatedAt":0}])" + key);
    EXPECT_EQ(http_request(port, "GET", "/v1/health").body, R"({"ok":true})");

    // A second start replaces the list and answers the same server.
    EXPECT_EQ(start(*ds, {{"projects", json::array()}, {"defaultDir", nullptr}}), port);
    EXPECT_EQ(data_service_status(*ds)["projects"], nlohmann::ordered_json::array());

    start(*ds, {{"projects", json::array({json::array({"b", "", "/y", 7})})}});
    data_service_stop(*ds);
    EXPECT_EQ(data_service_status_json(*ds),
              R"({"running":false,"port":null,"projects":[{"id":"b","name":"","updatedAt":7}])" + key);
    EXPECT_FALSE(ds->port_slot()->get());
    EXPECT_TRUE(eventually([&] { return !can_connect(port); }));

    auto again = start(*ds, {{"projects", json::array()}});
    ASSERT_NE(again, 0);
    EXPECT_EQ(http_request(again, "POST", "/v1/health").status, 200);
}

TEST(DataServiceCommands, ProjectListIsFilteredAndKeptInOrder) {
    auto ds = new_data_service();
    json projects = json::array({
        {{"id", " "}, {"name", "blank id"}, {"dir", "/d"}},
        {{"id", "x"}, {"name", "blank dir"}, {"dir", "\t\u3000"}},
        {{"id", "k"},
         {"name", ""},
         {"dir", "/k"},
         {"extra", {{"deep", 1}}},
         {"updatedAt", 18446744073709551615u}},
        json::array({"dup", "first", "/1"}),
        {{"id", "dup"}, {"name", "second"}, {"dir", "/2"}, {"updatedAt", 3}},
        {{"id", " padded "}, {"name", " n "}, {"dir", " /p "}},
    });
    start(*ds, {{"projects", projects}});
    EXPECT_EQ(
        data_service_status(*ds)["projects"].dump(),
        R"([{"id":"k","name":"","updatedAt":18446744073709551615},)"
        R"({"id":"dup","name":"first","updatedAt":0},{"id":"dup","name":"second","updatedAt":3},)"
        R"({"id":" padded ","name":" n ","updatedAt":0}])");
}

struct ArgCase {
    const char* name;
    json args;
    std::string error;
};
class StartArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(StartArguments, RefusedWithoutChangingAnything) {
    auto ds = new_data_service();
    auto first = data_service_start_json(
        *ds, {{"projects", json::array({{{"id", "keep"}, {"name", "K"}, {"dir", "/k"}}})}});
    ASSERT_TRUE(first);
    auto r = data_service_start_json(*ds, GetParam().args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GetParam().error);
    EXPECT_EQ(data_service_status(*ds)["projects"][0]["id"], "keep");
}

const std::string kP = "invalid args `projects` for command `data_service_start`: ";
json one(json entry) {
    return {{"projects", json::array({std::move(entry)})}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartArguments,
    ::testing::Values(
        ArgCase{"missing", json::object(),
                kP + "command data_service_start missing required key projects"},
        ArgCase{"not an array",
                {{"projects", {{"id", "a"}}}},
                kP + "invalid type: map, expected a sequence"},
        ArgCase{"element text", one("a"),
                kP + "invalid type: string \"a\", expected struct ProjectInput"},
        ArgCase{"missing id", one({{"name", "n"}, {"dir", "/d"}}), kP + "missing field `id`"},
        ArgCase{"missing name before dir", one({{"id", "i"}}), kP + "missing field `name`"},
        ArgCase{"dir not text", one({{"id", "i"}, {"name", "n"}, {"dir", 5}}),
                kP + "invalid type: integer `5`, expected a string"},
        ArgCase{"updatedAt null",
                one({{"id", "i"}, {"name", "n"}, {"dir", "/d"}, {"updatedAt", nullptr}}),
                kP + "invalid type: null, expected u64"},
        ArgCase{"updatedAt negative",
                one({{"id", "i"}, {"name", "n"}, {"dir", "/d"}, {"updatedAt", -1}}),
                kP + "invalid value: integer `-1`, expected u64"},
        ArgCase{"updatedAt fraction",
                one({{"id", "i"}, {"name", "n"}, {"dir", "/d"}, {"updatedAt", 1.5}}),
                kP + "invalid type: floating point `1.5`, expected u64"},
        ArgCase{"short array", one(json::array({"i", "n"})),
                kP + "invalid length 2, expected struct ProjectInput with 4 elements"},
        ArgCase{"long array", one(json::array({"i", "n", "d", 1, 2})),
                kP + "invalid length 5, expected struct ProjectInput with 4 elements"},
        ArgCase{"array updatedAt text", one(json::array({"i", "n", "d", "1"})),
                kP + "invalid type: string \"1\", expected u64"},
        ArgCase{"defaultDir number",
                {{"projects", json::array()}, {"defaultDir", 3}},
                "invalid args `defaultDir` for command `data_service_start`: invalid type: "
                "integer `3`, expected a string"}),
    kelbo::test::CaseName{});

TEST(DataServiceServer, ConnectionsAcceptedBeforeStopAreServed) {
    auto ds = new_data_service();
    auto port = start(*ds, {{"projects", json::array()}});
    RawConnection early(port);
    ASSERT_TRUE(early.connected());
    ASSERT_TRUE(early.send("GET /v1/hea"));
    // The connection is in the server's hands once a second one has been answered.
    ASSERT_EQ(http_request(port, "GET", "/v1/health").status, 200);
    data_service_stop(*ds);
    EXPECT_TRUE(eventually([&] { return !can_connect(port); }));
    ASSERT_TRUE(early.send("lth HTTP/1.1\r\n\r\n"));
    auto answer = early.receive();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
}

TEST(DataServiceServer, AnIdleClientHoldsUpNobodyAndDestructionEndsIt) {
    auto ds = new_data_service();
    auto port = start(*ds, {{"projects", json::array()}});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    EXPECT_EQ(http_request(port, "GET", "/v1/health").status, 200);
    ds.reset(); // must not wait for the idle clients
    EXPECT_TRUE(idle.front()->receive().closed_without_reply);
}

// Short limits, so that the tests see them act within seconds.
ServerLimits quick_limits(std::size_t max_connections) {
    return {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000), max_connections};
}

constexpr auto kEnded = std::chrono::milliseconds(20000);

TEST(DataServiceLimits, IdleClientsAreCutAndTheServerAnswersAgain) {
    // More idle clients than the server lets in, each stuck in the middle of its head.
    auto ds = new_data_service(quick_limits(4));
    auto port = start(*ds, {{"projects", json::array()}});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(idle.back()->connected());
        ASSERT_TRUE(idle.back()->send("GET /v1/hea"));
    }
    auto answer = http_request(port, "GET", "/v1/health");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    for (auto& c : idle)
        EXPECT_TRUE(c->ended_within(kEnded));
}

TEST(DataServiceLimits, AStalledUploadIsCutAndWritesNothing) {
    TempFolder dir;
    auto ds = new_data_service(quick_limits(16));
    auto port = start(
        *ds,
        {{"projects", json::array({{{"id", "p"}, {"name", "P"}, {"dir", dir.path().string()}}})}});
    kelbo::test::write_file(dir.path() / "a.json", "old");
    RawConnection c(port);
    ASSERT_TRUE(c.send("PUT /v1/projects/p/file?path=a.json HTTP/1.1\r\nContent-Length: 100\r\n"
                       "\r\n{\"half"));
    EXPECT_TRUE(c.ended_within(kEnded));
    EXPECT_EQ(kelbo::test::read_file(dir.path() / "a.json"), "old");
}

// The listening socket of the server on `port`, found among the process's descriptors.
int listener_fd(std::uint16_t port) {
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optlen = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            addr.sin_family == AF_INET && ntohs(addr.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 && listening)
            return fd;
    }
    return -1;
}

TEST(DataServiceLimits, AcceptingGoesOnAfterDescriptorsRanOut) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens a pipe to check memory it reports on; with the descriptor
    // table full on purpose it takes valid objects for broken ones. The normal build runs this.
    GTEST_SKIP() << "needs free descriptors for the sanitizer runtime";
#endif
    auto ds = new_data_service();
    auto port = start(*ds, {{"projects", json::array()}});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Take every descriptor the process may open.
    int highest = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The client's socket is made before the table fills: a descriptor left free for it could
    // be taken first by the server, accepting another connection to its port (a process of this
    // machine that looks for a port it had once, which this server now has).
    auto client = std::make_unique<RawConnection>(port, kelbo::test::WithKey::registered,
                                                  RawConnection::Later{});
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    bool connected = client->connect();
    bool sent = client->send("GET /v1/health HTTP/1.1\r\n\r\n");
    // The server meets the full table as soon as the connection arrives; this pause only lets
    // it get there. The outcome asserted below does not depend on its length.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(sent);
    auto answer = client->receive();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    EXPECT_EQ(http_request(port, "GET", "/v1/health").status, 200);
    EXPECT_EQ(data_service_status(*ds)["port"], port);
}

TEST(DataServiceLimits, AServerThatEndedIsReportedStoppedAndStartsAnew) {
    auto ds = new_data_service();
    auto port = start(*ds, {{"projects", json::array()}});
    int fd = listener_fd(port);
    ASSERT_GE(fd, 0);
    // A listener that can no longer accept ends the server for good.
    ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
    EXPECT_TRUE(eventually([&] { return !ds->port_slot()->get(); }));
    EXPECT_EQ(data_service_status(*ds)["running"], false);
    auto again = start(*ds, {{"projects", json::array()}});
    ASSERT_NE(again, 0);
    EXPECT_EQ(http_request(again, "GET", "/v1/health").status, 200);
}

} // namespace
