// The metrics endpoint's HTTP server over loopback: requests read whole and answered byte for
// byte, clients that dribble or never read held within their deadlines and the connection bound,
// and a stop that never waits on a client.
#include "program/metrics_server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "program/metrics_http.h"
#include "tests/program/dribbling_client.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// The server with a handler that names what it was asked.
struct Metrics_Server_Test : ::testing::Test {
    // Tests set fields before calling Start, which hands the limits to the server as it is built.
    Http_Server_Limits limits;
    std::unique_ptr<Metrics_Http_Server> server;

    void Start() {
        // The handler echoes the method and the path, so each answer shows what the server parsed,
        // for example "GET /metrics\n".
        server = std::make_unique<Metrics_Http_Server>([](const Http_Request& request) {
            return Http_Answer{200, "text/plain", request.Method + " " + request.Path + "\n"};
        }, limits);
        // Port 0 lets the system choose a free loopback port, which Port() reports. A failed
        // ASSERT here ends only Start, not the calling test.
        ASSERT_TRUE(server->Start("127.0.0.1", 0));
    }
    // The whole answer to the request, up to the server's close; "" when none came.
    std::string Exchange(const std::string& request) {
        // Each call opens its own connection, so every case starts fresh.
        Tcp_Connection client = Tcp_Connection::To(server->Port());
        if (!client.Send(request)) return "";
        std::string answer;
        while (const auto piece = client.Read_Some()) answer += *piece;
        return answer;
    }
};

// Expected bytes of a 200 answer, headers in a fixed order. For example, body "GET /a\n" gives
// Content-Length: 7.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}
// An empty body carries no Content-Type line, as AnswerBytes checks for 400 and 404.
const std::string Bad_Request =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

} // namespace

// Method and Path stay empty unless the head is Complete. A query is cut from the path
// ("/health?x=1" reads as "/health"), and a body after the head is ignored. A missing or HTTP/2
// version, a lowercase method and an empty path are Bad.
TEST(Metrics_Http, RequestHeads) {
    // The padding alone is Max_Request_Head bytes, so the head is always over the bound.
    const std::string oversized = "GET /metrics HTTP/1.1\r\nX-Pad: " +
                                  std::string(Max_Request_Head, 'a') + "\r\n\r\n";
    struct Case {
        std::string Received;
        Http_Head Head;
        std::string Method, Path;
    };
    // The last two cases are cut before the head ends. Max_Request_Head - 1 bytes is still
    // Incomplete, while exactly Max_Request_Head bytes is Bad, so the bound is reached without the
    // blank line.
    const std::vector<Case> cases{
        {"", Http_Head::Incomplete, "", ""},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n", Http_Head::Incomplete, "", ""},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", Http_Head::Complete, "GET", "/metrics"},
        {"GET /metrics HTTP/1.0\r\n\r\n", Http_Head::Complete, "GET", "/metrics"},
        {"HEAD /health?x=1 HTTP/1.1\r\n\r\n", Http_Head::Complete, "HEAD", "/health"},
        {"POST /health HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", Http_Head::Complete, "POST",
         "/health"},
        {"garbage\r\n\r\n", Http_Head::Bad, "", ""},
        {"GET /metrics\r\n\r\n", Http_Head::Bad, "", ""},
        {"GET /metrics HTTP/2\r\n\r\n", Http_Head::Bad, "", ""},
        {"get /metrics HTTP/1.1\r\n\r\n", Http_Head::Bad, "", ""},
        {"GET  HTTP/1.1\r\n\r\n", Http_Head::Bad, "", ""},
        // Bounded whether or not it ends.
        {oversized, Http_Head::Bad, "", ""},
        {oversized.substr(0, Max_Request_Head - 1), Http_Head::Incomplete, "", ""},
        {oversized.substr(0, Max_Request_Head), Http_Head::Bad, "", ""},
    };
    for (const Case& c : cases) {
        const Http_Request read = Read_Request_Head(c.Received);
        // The message is cut to 60 characters to keep the oversized case readable.
        EXPECT_EQ(read.Head, c.Head) << c.Received.substr(0, 60);
        EXPECT_EQ(read.Method, c.Method) << c.Received.substr(0, 60);
        EXPECT_EQ(read.Path, c.Path) << c.Received.substr(0, 60);
    }
}

TEST(Metrics_Http, AnswerBytes) {
    EXPECT_EQ(Http_Answer_Bytes({200, "application/json", "{\"a\":1}\n"}, false),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n"
              "Content-Type: application/json\r\n\r\n{\"a\":1}\n");
    // true drops the body but keeps Content-Length: 8, the answer a HEAD gets.
    EXPECT_EQ(Http_Answer_Bytes({200, "application/json", "{\"a\":1}\n"}, true),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n"
              "Content-Type: application/json\r\n\r\n");
    EXPECT_EQ(Http_Answer_Bytes({404, "", ""}, false),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(Http_Answer_Bytes({400, "", ""}, false), Bad_Request);
}

TEST_F(Metrics_Server_Test, AnswersEachRequestWholeAndCloses) {
    Start();
    // The request line is 19 bytes, "X-Pad: " is 7 and the closing CRLFs are 4. The head is
    // therefore Max_Request_Head - 10 bytes, just under the bound.
    const std::string long_head =
        "GET /big HTTP/1.1\r\nX-Pad: " + std::string(Max_Request_Head - 40, 'a') + "\r\n\r\n";
    struct Case {
        std::string Request, Answer;
    };
    // The last case never ends its head and is twice the bound, yet it gets 400 instead of
    // waiting.
    const std::vector<Case> cases{
        {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Ok("GET /metrics\n")},
        {"GET /health?x=1 HTTP/1.0\r\n\r\n", Ok("GET /health\n")},
        // The length of the body a GET would have, and no body.
        {"HEAD /health HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 13\r\n"
         "Content-Type: text/plain\r\n\r\n"},
        // A body or a second request after the head is not read, and does not cost the answer.
        {"POST /x HTTP/1.1\r\nContent-Length: 3000\r\n\r\n" + std::string(3000, 'b'),
         Ok("POST /x\n")},
        {"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", Ok("GET /a\n")},
        {long_head, Ok("GET /big\n")},
        {"garbage\r\n\r\n", Bad_Request},
        {"GET /metrics HTTP/1.1\r\nX-Pad: " + std::string(2 * Max_Request_Head, 'a'), Bad_Request},
    };
    // Each case runs on its own connection through Exchange.
    for (const Case& c : cases)
        EXPECT_EQ(Exchange(c.Request), c.Answer) << c.Request.substr(0, 60);
}

TEST_F(Metrics_Server_Test, AnswersWhileClientsDribble) {
    // Deadlines far beyond the test: the answer must not wait for them to cut the dribblers.
    limits.Request_Time = 10 * Test_Deadline;
    Start();
    Dribbling_Client first(server->Port());
    Dribbling_Client second(server->Port());
    // Both dribblers must have sent over 2 bytes, so they are connected and sending before the
    // exchanges start.
    ASSERT_TRUE(Wait_Until([&] { return first.Bytes_Sent() > 2 && second.Bytes_Sent() > 2; }));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Exchange("GET /health HTTP/1.1\r\n\r\n"), Ok("GET /health\n"));
    // The answers came while neither dribbler was cut by the server.
    EXPECT_EQ(first.Closed_By_Server() + second.Closed_By_Server(), 0);
}

TEST_F(Metrics_Server_Test, EndsAConnectionAtItsDeadlineWhateverItSends) {
    // Request_Time is short here, and the server must end the dribbler's connection at that
    // deadline.
    limits.Request_Time = 300ms;
    Start();
    Dribbling_Client client(server->Port());
    // Two closes counted, not one, show that the deadline applies again after the first cut.
    EXPECT_TRUE(Wait_Until([&] { return client.Closed_By_Server() >= 2; }));
}

TEST_F(Metrics_Server_Test, FreesThePlaceOfAClientThatNeverClosesAfterItsAnswer) {
    // There is one place, and the answer deadline frees it even if the client keeps its side open.
    limits.Max_Connections = 1;
    limits.Answer_Time = 300ms;
    Start();
    Tcp_Connection kept = Tcp_Connection::To(server->Port());
    ASSERT_TRUE(kept.Send("GET /kept HTTP/1.1\r\n\r\n"));
    // kept never closes its side. Only the server's close and Answer_Time can release the single
    // place.
    EXPECT_TRUE(kept.Closed_By_Peer()) << "the answer ends with the server's side closed";
    // Still open on this side: the next client has the one place after the answer's deadline.
    EXPECT_EQ(Exchange("GET /next HTTP/1.1\r\n\r\n"), Ok("GET /next\n"));
}

TEST_F(Metrics_Server_Test, HoldsNoMoreThanItsBoundOfConnections) {
    // Two places, each taken by a partial head with no blank line. The far-off Request_Time keeps
    // both held.
    limits.Max_Connections = 2;
    limits.Request_Time = 10 * Test_Deadline;
    Start();
    // Taken in the order they came: the third waits in the backlog.
    std::vector<Tcp_Connection> held;
    for (int k = 0; k < 2; ++k) {
        held.push_back(Tcp_Connection::To(server->Port()));
        ASSERT_TRUE(held.back().Send("GET /held HTTP/1.1\r\n"));
    }
    Tcp_Connection waiting = Tcp_Connection::To(server->Port());
    ASSERT_TRUE(waiting.Send("GET /waiting HTTP/1.1\r\n\r\n"));
    // Within 300 ms, no byte reaches the third client while both places are held.
    EXPECT_EQ(waiting.Read_Some(300ms), std::nullopt) << "answered beyond the bound";
    // Closing one held connection frees a place, and the waiting client is then answered in full.
    held[1].Close();
    std::string answer;
    while (const auto piece = waiting.Read_Some()) answer += *piece;
    EXPECT_EQ(answer, Ok("GET /waiting\n"));
}

TEST_F(Metrics_Server_Test, StopsAtOnceWithClientsConnected) {
    // Both deadlines are far off, so only Stop can end these connections.
    limits.Request_Time = 10 * Test_Deadline;
    limits.Answer_Time = 10 * Test_Deadline;
    Start();
    Dribbling_Client first(server->Port());
    Dribbling_Client second(server->Port());
    // And one that sends nothing at all.
    Tcp_Connection silent = Tcp_Connection::To(server->Port());
    ASSERT_TRUE(Wait_Until([&] { return first.Bytes_Sent() > 2 && second.Bytes_Sent() > 2; }));
    // Stop runs on another thread, so a Stop that blocks shows up as a timeout instead of hanging
    // the test.
    auto stopped = std::async(std::launch::async, [&] { server->Stop(); });
    ASSERT_EQ(stopped.wait_for(Test_Deadline), std::future_status::ready);
    // The silent client is closed too, even though it never sent a byte.
    EXPECT_TRUE(silent.Closed_By_Peer());
    EXPECT_TRUE(Wait_Until([&] { return first.Closed_By_Server() >= 1; }));
    // A new connection fails once the listener is gone.
    EXPECT_FALSE(Tcp_Connection::To(server->Port()).Is_Open()) << "still listening";
}

TEST(Metrics_Server, RefusesAPortInUse) {
    Metrics_Http_Server first([](const Http_Request&) { return Http_Answer{}; });
    ASSERT_TRUE(first.Start("127.0.0.1", 0));
    Metrics_Http_Server second([](const Http_Request&) { return Http_Answer{}; });
    // Binding the first server's port again makes Start return false.
    EXPECT_FALSE(second.Start("127.0.0.1", first.Port()));
}
