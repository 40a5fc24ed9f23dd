#pragma once
// The metrics endpoint's HTTP server: one thread and poll(), a bounded number of connections,
// one request per connection, and a deadline for each connection from its accept, so a client
// that dribbles its request or never reads its answer holds a place for a bounded time only and
// never holds up another request or the stop. Plain C++ on POSIX sockets.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "program/metrics_http.h"

struct Http_Server_Limits {
    // From the accept to the end of the request head.
    std::chrono::milliseconds Request_Time{2000};
    // From the end of the head until the answer is written and the client has closed.
    std::chrono::milliseconds Answer_Time{2000};
    // Connections beyond it wait in the listen backlog until a place frees.
    size_t Max_Connections = 16;
};

class Metrics_Http_Server {
  public:
    // Called on the server's thread for every complete request head.
    using Handler = std::function<Http_Answer(const Http_Request&)>;

    explicit Metrics_Http_Server(Handler handler, Http_Server_Limits limits = {});
    ~Metrics_Http_Server(); // stops
    Metrics_Http_Server(const Metrics_Http_Server&) = delete;
    Metrics_Http_Server& operator=(const Metrics_Http_Server&) = delete;

    // Binds the address (numeric, or a name of this machine) and port (0: any free one) and
    // starts the thread; false when it cannot listen there.
    bool Start(const std::string& address, uint16_t port);
    // The port it listens on.
    uint16_t Port() const { return port_; }
    // Ends the thread at once and closes every connection, whatever the clients are doing.
    void Stop();

  private:
    void Run();

    Handler handler_;
    Http_Server_Limits limits_;
    int listen_fd_ = -1;
    int wake_fd_ = -1; // an eventfd: Stop writes it, the thread's poll wakes
    uint16_t port_ = 0;
    std::thread thread_;
};
