/*
 * Runs the simulator. It opens the single link from the options, then waits in one poll loop on
 * the signal descriptor, the listener when there is one, and every open channel. Each channel's
 * splitter cuts the bytes it reads into lines. Each line gets one answer from the plans and is
 * then parsed, counted and described. Descriptions are flushed at most Output_Delay after the
 * first unflushed one, while status lines go out at once. The loop ends on a signal, a reached
 * --count, a timeout or a lost serial device, and the outcome picks the exit status.
 */
#include "tools/automation-sim/simulator.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tools/automation-sim/sim_links.h"

using Clock = std::chrono::steady_clock;

namespace {

// How long a described line may wait in the output buffer. A write to standard output per line
// cost the simulator a good part of its time per line, and under a steady stream of lines that
// time was missing from its next answer; in blocks, a line is printed at most this late.
constexpr std::chrono::milliseconds Output_Delay{20};

} // namespace

Simulator::~Simulator() {
    for (Channel& c : channels_)
        close(c.fd);
    if (listen_fd_ >= 0) close(listen_fd_);
}

// Output::Now flushes at once. Otherwise only the first unflushed line sets the deadline, so later
// lines do not push it back.
void Simulator::Emit(const std::string& machine, const std::string& text, Output when) {
    std::printf("%s\n", (options_.machine ? machine : text).c_str());
    if (when == Output::Now) {
        Flush_Output();
        return;
    }
    if (!unflushed_since_) unflushed_since_ = Clock::now();
}

void Simulator::Flush_Output() {
    std::fflush(stdout);
    unflushed_since_.reset();
}

bool Simulator::Open_Link() {
    std::string error;
    switch (options_.link) {
    case Sim_Options::Link::Listen: {
        uint16_t port = 0;
        listen_fd_ = Listen_Tcp(options_.bind_address, options_.port, port, error);
        // The port printed is the one actually bound, which differs from the option only for
        // --listen 0.
        if (listen_fd_ < 0) break;
        std::string where = options_.bind_address + ":" + std::to_string(port);
        Emit("ready link=listen address=" + options_.bind_address + " port=" + std::to_string(port),
             "Listening on " + where + " for the receiver (client mode).");
        return true;
    }
    case Sim_Options::Link::Connect:
        Emit("ready link=connect host=" + options_.host + " port=" + std::to_string(options_.port),
             "Connecting to the receiver at " + options_.host + ":" +
                 std::to_string(options_.port) + " (server mode).");
        // A first attempt that fails is not an error: Run retries every second while there is no
        // channel, so this case always returns true.
        Try_Connect();
        return true;
    case Sim_Options::Link::Serial: {
        int fd = Open_Serial(options_.device, options_.baud, error);
        if (fd < 0) break;
        // A serial channel is named by its device and marked as not a socket. That mark decides
        // how answers are written and whether a close ends the run.
        channels_.push_back({fd, options_.device, false, {}});
        Emit("ready link=serial device=" + options_.device +
                 " baud=" + std::to_string(options_.baud),
             "Serial device " + options_.device + " open at " + std::to_string(options_.baud) +
                 " baud, 8N1.");
        return true;
    }
    }
    std::fprintf(stderr, "automation-sim: %s\n", error.c_str());
    return false;
}

void Simulator::Try_Connect() {
    std::string error;
    int fd = Connect_Tcp(options_.host, options_.port, error);
    if (fd < 0) {
        // One message per kind of failure, not one per retry.
        if (error != last_connect_error_)
            std::fprintf(stderr, "automation-sim: %s; retrying\n", error.c_str());
        // Stored even when unchanged, and cleared on success below, so the same failure after a
        // dropped connection is printed again.
        last_connect_error_ = error;
        return;
    }
    last_connect_error_.clear();
    channels_.push_back({fd, Peer_Name(fd), true, {}});
    Emit("connected peer=" + channels_.back().peer, "Connected to " + channels_.back().peer + ".");
}

void Simulator::Accept() {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    channels_.push_back({fd, Peer_Name(fd), true, {}});
    Emit("connected peer=" + channels_.back().peer,
         "Receiver connected from " + channels_.back().peer + ".");
}

void Simulator::Close(Channel& channel) {
    // A splitter still holding bytes means the last line never got its terminator.
    if (channel.splitter.Has_Partial())
        std::fprintf(stderr, "automation-sim: %s closed in the middle of a line\n",
                     channel.peer.c_str());
    Emit("closed peer=" + channel.peer, "Closed: " + channel.peer + ".");
    close(channel.fd);
    // Not removed here because Run is walking channels_ by index; the -1 marks the channel for
    // removal after that walk.
    channel.fd = -1;
}

namespace {

std::string Wall_Clock_Field(const timespec& at) {
    char field[40];
    // Nanoseconds are zero-padded to nine digits, so tv_sec 12 with tv_nsec 5000 prints "
    // time=12.000005000".
    std::snprintf(field, sizeof field, " time=%lld.%09ld", static_cast<long long>(at.tv_sec),
                  at.tv_nsec);
    return field;
}

} // namespace

bool Simulator::Handle_Line(Channel& channel, const std::string& line) {
    last_line_ = Clock::now();
    // Read now, written out after the answer has left.
    timespec read_at{};
    if (options_.times) clock_gettime(CLOCK_REALTIME, &read_at);
    // The receiver waits for the answer, so the line is parsed before it only when the answer
    // depends on its kind.
    std::optional<MLR2_Message> message;
    // Without a heartbeat plan every line takes the next step of --answer, so parsing can wait
    // until the answer has left.
    if (options_.heartbeat_answer) message = Parse_MLR2_Line(line, options_.layout);
    bool heartbeat_plan = message && message->kind == MLR2_Message::Kind::Heartbeat;
    // Each line consumes one step of exactly one plan; a heartbeat advances only the heartbeat
    // plan's cycle.
    Answer_Step answer =
        heartbeat_plan ? options_.heartbeat_answer->Next() : options_.answer.Next();
    // The two waits add up and block the whole loop, so no other channel is read meanwhile.
    if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
    if (answer.late) std::this_thread::sleep_for(Late_Answer_Delay);
    if (!answer.silent) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE; a serial device is written with write.
        ssize_t written = channel.is_socket ? send(channel.fd, &answer.byte, 1, MSG_NOSIGNAL)
                                            : write(channel.fd, &answer.byte, 1);
        if (written != 1)
            std::fprintf(stderr, "automation-sim: answer not sent to %s\n", channel.peer.c_str());
    }
    if (!message) message = Parse_MLR2_Line(line, options_.layout);
    tally_.Count(*message, answer);
    std::string described = Describe_Line(tally_.lines, *message, line, answer, options_.machine);
    Emit(options_.machine && options_.times ? described + Wall_Clock_Field(read_at) : described,
         described, Output::Soon);
    // With --count 3, the third line leaves lines at 3; 3 < 3 is false, so the caller stops.
    return options_.count == 0 || tally_.lines < options_.count;
}

Simulator::Outcome Simulator::Read(Channel& channel, bool& closed) {
    char buffer[4096];
    ssize_t n = read(channel.fd, buffer, sizeof buffer);
    // A non-blocking descriptor reports EAGAIN when nothing is ready; neither that nor an
    // interrupted read closes the channel.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Outcome::Go_On;
    if (n <= 0) {
        Close(channel);
        closed = true;
        // A serial device that goes away ends the run; a socket just ends its connection.
        return channel.is_socket ? Outcome::Go_On : Outcome::Failed;
    }
    // The line that reaches --count stops this loop, and lines after it from the same read are not
    // handled.
    for (const std::string& line : channel.splitter.Feed({buffer, static_cast<std::size_t>(n)}))
        if (!Handle_Line(channel, line)) return Outcome::Done;
    return Outcome::Go_On;
}

int Simulator::Run(int signal_fd) {
    if (!Open_Link()) return 1;
    Outcome outcome = Outcome::Go_On;
    std::vector<pollfd> fds; // kept across rounds: no allocation per line
    while (outcome == Outcome::Go_On) {
        // Rebuilt each round in a fixed order: the signal descriptor at 0, the listener at 1 when
        // listening, then the channels in channels_ order. That order lets i - first_channel find
        // each channel.
        fds.assign(1, {signal_fd, POLLIN, 0});
        if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
        for (const Channel& c : channels_)
            fds.push_back({c.fd, POLLIN, 0});

        int wait_ms = -1;
        bool connecting = options_.link == Sim_Options::Link::Connect && channels_.empty();
        if (connecting) wait_ms = 1000;
        if (unflushed_since_) {
            // Rounded up, so poll never returns before the deadline and loops with a zero wait;
            // 7.3 ms left waits 8 ms.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *unflushed_since_ + Output_Delay - Clock::now());
            if (left.count() <= 0) {
                Flush_Output();
            } else if (wait_ms < 0 || left.count() < wait_ms) {
                wait_ms = static_cast<int>(left.count());
            }
        }
        if (options_.timeout) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                last_line_ + *options_.timeout - Clock::now());
            if (left.count() <= 0) {
                outcome = Outcome::Timed_Out;
                break;
            }
            if (wait_ms < 0 || left.count() < wait_ms) wait_ms = static_cast<int>(left.count());
        }
        int ready = poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno != EINTR) {
            std::perror("automation-sim: poll");
            outcome = Outcome::Failed;
            break;
        }
        // A signal ends the loop with the outcome still Go_On, which exits with status 0 after the
        // summary.
        if (fds[0].revents != 0) break; // SIGINT or SIGTERM
        if (ready <= 0) {
            // A poll timeout or interruption only retries the connection when one is due; flushing
            // and the timeout are checked at the top of the next round.
            if (connecting) Try_Connect();
            continue;
        }
        std::size_t first_channel = 1;
        if (listen_fd_ >= 0) {
            if (fds[1].revents & POLLIN) Accept();
            first_channel = 2;
        }
        // Channels accepted just now are not in fds yet; they are polled in the next round.
        bool closed = false;
        for (std::size_t i = first_channel; i < fds.size() && outcome == Outcome::Go_On; ++i)
            if (fds[i].revents != 0) outcome = Read(channels_[i - first_channel], closed);
        // Erased only after the walk, so the indices into channels_ stayed matched to fds.
        if (closed) std::erase_if(channels_, [](const Channel& c) { return c.fd < 0; });
    }
    std::string summary = Describe_Summary(tally_, options_.machine);
    Emit(summary, summary);
    // Done and Go_On (a signal) both exit with 0; a serial device that closes exits with 1 through
    // Failed.
    switch (outcome) {
    case Outcome::Failed:
        return 1;
    case Outcome::Timed_Out:
        std::fprintf(stderr, "automation-sim: no line for %lld s\n",
                     static_cast<long long>(options_.timeout->count()));
        return 3;
    default:
        return 0;
    }
}
