#include "tools/dc09-load/load_run.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "receiver/core/aes_contexts.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Over UDP a panel sends an unanswered datagram again after this long: a datagram or its
// answer may be lost on the way, and nothing else tells the panel so.
constexpr std::chrono::milliseconds Datagram_Resend{1000};

uint64_t Nanoseconds(Clock::duration d) {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

int64_t Wall_Clock_Ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Panel {
    enum class State {
        Waiting_To_Connect,
        Connecting,
        Idle,
        Rest_Due, // the first piece of a split frame is out, the rest goes at Due
        Waiting_For_Answer,
        Done,
        Closed
    };
    int Fd = -1;
    State Now = State::Waiting_To_Connect;
    DC9_Frame_Fields Fields;
    std::string Received;
    std::string Frame;       // the frame awaiting its answer, sent again as it is
    std::string Rest;        // Rest_Due: the frame's bytes still to send
    Clock::time_point Since; // connect started, or frame sent
    Clock::time_point Due;   // Idle with an interval: when the next frame goes
    uint64_t Frames_Sent = 0;
    uint64_t Frame_Retries = 0; // of the frame awaiting its answer
    int Previous_Sequence = -1; // of the frame before it; -1 before the second frame
    bool Resend_On_Connect = false;

    bool Awaits_Answer() const {
        return Now == State::Waiting_For_Answer || Now == State::Rest_Due ||
               (Now == State::Connecting && Resend_On_Connect);
    }
};

class Load_Run {
  public:
    explicit Load_Run(const Load_Options& options) : options_(options), pad_(12345) {
        report_.Requested = options.Connections;
    }

    Load_Report Run();

  private:
    bool Resolve();
    void Start_Connects();
    void Connected(Panel& panel);
    void Connect_Failed(Panel& panel);
    void Send_Next(Panel& panel);
    // Sends panel.Frame, whole or in two pieces; false when the receiver has closed.
    bool Transmit(Panel& panel);
    // No answer to the frame (time-out or closed connection): the same frame again, on a new
    // connection if the old one is gone, while the load lasts and retries are left.
    void Retry(Panel& panel, Clock::time_point now);
    void Connect(Panel& panel);
    // Sends bytes whole on the idle connection; false when the receiver has closed it.
    bool Send_Bytes(Panel& panel, std::string_view bytes);
    // After an answer: the next frame now, or after the interval.
    void Next_After_Answer(Panel& panel, Clock::time_point now);
    void Send_Due(Clock::time_point now);
    int Wait_Ms(Clock::time_point now) const;
    void Read(Panel& panel);
    void Answer(Panel& panel, std::string_view bytes);
    void Close(Panel& panel, Panel::State state);
    // The receiver closed the connection: a frame still unanswered goes again.
    void Close_Keeping_Frame(Panel& panel);
    void Check_Time_Outs(Clock::time_point now);
    // The context of the panel's key (null: it sends clear frames), kept for the whole run as
    // a panel keeps its key set up: one set up per frame would cost the load more than the
    // receiver's whole work on the frame.
    AES_Context* Cipher_Of(const Panel& panel);
    bool Sending() const;
    int Open_Count() const;

    const Load_Options& options_;
    Load_Report report_;
    std::minstd_rand pad_;
    AES_Contexts ciphers_;
    sockaddr_in address_{};
    int epoll_ = -1;
    std::vector<Panel> panels_;
    size_t next_connect_ = 0;
    int connecting_ = 0;
    bool loading_ = false;  // every connection is up or has failed: frames flow
    bool stopping_ = false; // no new frames; the answers still due are awaited
    using Due = std::pair<Clock::time_point, size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_; // idle panels by time
    std::minstd_rand phase_{4321};
    Clock::time_point start_, stop_;
    Clock::time_point run_start_ = Clock::now();
};

bool Load_Run::Resolve() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(options_.Frame.Host.c_str(), nullptr, &hints, &found) != 0) return false;
    address_ = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address_.sin_port = htons(options_.Frame.Port);
    return true;
}

int Load_Run::Open_Count() const {
    int open = 0;
    for (const Panel& panel : panels_)
        open += panel.Now == Panel::State::Idle || panel.Awaits_Answer() ||
                panel.Now == Panel::State::Done;
    return open;
}

void Load_Run::Close(Panel& panel, Panel::State state) {
    if (panel.Now == Panel::State::Connecting) --connecting_;
    if (panel.Fd >= 0) ::close(panel.Fd);
    panel.Fd = -1;
    panel.Now = state;
}

void Load_Run::Start_Connects() {
    while (next_connect_ < panels_.size() && connecting_ < options_.Connect_Batch)
        Connect(panels_[next_connect_++]);
}

void Load_Run::Connect(Panel& panel) {
    const bool udp = options_.Frame.Udp;
    panel.Fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    panel.Since = Clock::now();
    if (panel.Fd < 0 ||
        (::connect(panel.Fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 &&
         errno != EINPROGRESS)) {
        Connect_Failed(panel);
        return;
    }
    panel.Now = Panel::State::Connecting;
    ++connecting_;
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.u64 = uint64_t(&panel - panels_.data());
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, panel.Fd, &event);
    // A UDP socket connects at once: it only records where its datagrams go.
    if (udp) Connected(panel);
}

void Load_Run::Connect_Failed(Panel& panel) {
    if (panel.Resend_On_Connect) {
        // A new connection for a retry that did not come up: the frame stays unanswered.
        panel.Resend_On_Connect = false;
        ++report_.Reconnect_Failed;
        ++report_.No_Answer;
    } else {
        ++report_.Connect_Failed;
    }
    Close(panel, Panel::State::Closed);
}

void Load_Run::Connected(Panel& panel) {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(panel.Fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        Connect_Failed(panel);
        return;
    }
    --connecting_;
    panel.Now = Panel::State::Idle;
    const int on = 1;
    if (!options_.Frame.Udp) ::setsockopt(panel.Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = uint64_t(&panel - panels_.data());
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, panel.Fd, &event);
    if (!panel.Resend_On_Connect) {
        ++report_.Connected;
        if (options_.Storm) Send_Next(panel);
        return;
    }
    panel.Resend_On_Connect = false;
    ++report_.Reconnected;
    if (Transmit(panel)) ++report_.Retries;
}

bool Load_Run::Sending() const {
    return loading_ && !stopping_;
}

void Load_Run::Send_Next(Panel& panel) {
    if (!Sending()) return;
    if (options_.Frames && panel.Frames_Sent >= *options_.Frames) {
        if (options_.Storm)
            Close(panel, Panel::State::Done); // its session is over
        else
            panel.Now = Panel::State::Done;
        return;
    }
    if (panel.Frames_Sent != 0) panel.Previous_Sequence = panel.Fields.Sequence;
    panel.Fields.Sequence = int(panel.Frames_Sent % 10000);
    if (options_.Storm) panel.Fields.Event = panel.Frames_Sent != 0 && options_.Frame.Fields.Event;
    panel.Fields.Timestamp = Frame_Time(options_.Frame, std::time(nullptr));
    panel.Frame = Build_DC9_Frame(panel.Fields, pad_, Cipher_Of(panel));
    panel.Frame_Retries = 0;
    ++panel.Frames_Sent;
    ++report_.Sent;
    Transmit(panel);
}

bool Load_Run::Transmit(Panel& panel) {
    const std::string& frame = panel.Frame;
    panel.Since = Clock::now();
    const size_t split = options_.Frame.Split;
    const bool whole = split == 0 || split >= frame.size();
    // Closed before the frame went out: the frame waits for its answer all the same, and the
    // time-out sends it again.
    panel.Now = Panel::State::Waiting_For_Answer;
    if (!Send_Bytes(panel,
                    whole ? std::string_view(frame) : std::string_view(frame).substr(0, split)))
        return false;
    if (whole) return true;
    panel.Rest = frame.substr(split);
    if (options_.Frame.Split_Pause.count() == 0) return Send_Bytes(panel, panel.Rest);
    panel.Now = Panel::State::Rest_Due;
    panel.Due = panel.Since + options_.Frame.Split_Pause;
    due_.push({panel.Due, size_t(&panel - panels_.data())});
    return true;
}

void Load_Run::Retry(Panel& panel, Clock::time_point now) {
    if (stopping_ || panel.Frame_Retries >= options_.Retries) {
        ++report_.No_Answer;
        if (panel.Fd < 0) {
            panel.Now = Panel::State::Closed;
            return;
        }
        Next_After_Answer(panel, now);
        return;
    }
    ++panel.Frame_Retries;
    if (panel.Fd >= 0) {
        if (Transmit(panel)) ++report_.Retries;
        return;
    }
    panel.Resend_On_Connect = true;
    Connect(panel);
}

bool Load_Run::Send_Bytes(Panel& panel, std::string_view bytes) {
    // Small frames on an idle connection: the socket buffer always takes them whole.
    if (::send(panel.Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()))
        return true;
    // A datagram not sent (a port refused before, a full buffer) is a datagram lost: the
    // panel sends it again after Datagram_Resend.
    if (options_.Frame.Udp) return true;
    ++report_.Closed_By_Receiver;
    Close_Keeping_Frame(panel);
    return false;
}

void Load_Run::Close_Keeping_Frame(Panel& panel) {
    const Panel::State state = panel.Awaits_Answer() ? Panel::State::Waiting_For_Answer
                                                     : Panel::State::Closed;
    Close(panel, state);
    if (state == Panel::State::Waiting_For_Answer) Retry(panel, Clock::now());
}

void Load_Run::Answer(Panel& panel, std::string_view bytes) {
    const Clock::time_point now = Clock::now();
    const DC9_Answer_Check check = Check_DC9_Answer(bytes, Cipher_Of(panel));
    char sequence[8];
    std::snprintf(sequence, sizeof sequence, "%04d", panel.Fields.Sequence);
    const bool refused = check.Ok && (check.Token == "NAK" || check.Token == "DUH");
    const bool echoes = check.Sequence == sequence && check.Account == panel.Fields.Account;
    char previous[8];
    std::snprintf(previous, sizeof previous, "%04d", panel.Previous_Sequence);
    if (check.Ok && !refused && check.Account == panel.Fields.Account &&
        panel.Previous_Sequence >= 0 && check.Sequence == previous) {
        // The answer to an earlier sending of the frame before, come after its resend had
        // already been answered (a receiver answers every copy it reads, a repeat as the
        // first): the panel passes it over and waits on for its own. Taken as the answer to
        // this frame, it would leave every later answer one frame behind.
        ++report_.Late_Answers;
        return;
    }
    if (!options_.Any_Answer && (!check.Ok || (!refused && !echoes))) {
        ++report_.Broken;
        if (report_.Broken_Answers.size() < Load_Report::Broken_Answers_Kept)
            report_.Broken_Answers.push_back(
                "connection " + std::to_string(&panel - panels_.data()) + ", frame " + sequence +
                ": " +
                (check.Ok ? "answer carries sequence " + check.Sequence + " and account \"" +
                                check.Account + "\""
                          : check.Problem));
    } else {
        report_.Latency_Ns.push_back(Nanoseconds(now - panel.Since));
        if (refused && !options_.Any_Answer) {
            ++report_.Refused;
        } else {
            ++report_.Acknowledged;
            if (!stopping_) ++report_.Acknowledged_In_Window;
            report_.Last_Acknowledged_Seconds =
                std::chrono::duration<double>(now - run_start_).count();
            if (options_.Answer_Times)
                report_.Answer_Times.push_back({int(&panel - panels_.data()),
                                                panel.Fields.Sequence, Wall_Clock_Ns()});
        }
    }
    Next_After_Answer(panel, now);
}

void Load_Run::Next_After_Answer(Panel& panel, Clock::time_point now) {
    panel.Now = Panel::State::Idle;
    if (options_.Interval.count() == 0) {
        Send_Next(panel);
        return;
    }
    panel.Due = now + options_.Interval;
    due_.push({panel.Due, size_t(&panel - panels_.data())});
}

void Load_Run::Send_Due(Clock::time_point now) {
    while (!due_.empty() && due_.top().first <= now) {
        Panel& panel = panels_[due_.top().second];
        due_.pop();
        if (panel.Now == Panel::State::Idle) {
            Send_Next(panel);
        } else if (panel.Now == Panel::State::Rest_Due && Send_Bytes(panel, panel.Rest)) {
            panel.Now = Panel::State::Waiting_For_Answer;
        }
    }
}

int Load_Run::Wait_Ms(Clock::time_point now) const {
    if (due_.empty()) return 50;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_.top().first - now);
    return int(std::clamp<int64_t>(left.count(), 0, 50));
}

void Load_Run::Read(Panel& panel) {
    char chunk[2048];
    while (true) {
        const ssize_t got = ::recv(panel.Fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            panel.Received.append(chunk, size_t(got));
            continue;
        }
        if (got < 0 && errno == EAGAIN) break;
        // A datagram socket has no connection to lose: an error (a port that refused) or an
        // empty datagram leaves the frame to its resend.
        if (options_.Frame.Udp) {
            if (got < 0) break;
            continue;
        }
        ++report_.Closed_By_Receiver;
        panel.Received.clear();
        Close_Keeping_Frame(panel);
        return;
    }
    while (panel.Now == Panel::State::Waiting_For_Answer) {
        const size_t start = panel.Received.find('\n');
        const size_t end = start == std::string::npos ? start : panel.Received.find('\r', start);
        if (end == std::string::npos) return;
        const std::string answer = panel.Received.substr(start, end + 1 - start);
        panel.Received.erase(0, end + 1);
        Answer(panel, answer);
    }
}

AES_Context* Load_Run::Cipher_Of(const Panel& panel) {
    const int bits = panel.Fields.Key_Bits;
    if (bits == 0) return nullptr;
    // AES mode 1, 2, 3 for 128, 192, 256 bits.
    return &ciphers_.For(uint8_t(bits / 64 - 1), panel.Fields.Key.data());
}

void Load_Run::Check_Time_Outs(Clock::time_point now) {
    const auto timeout = options_.Frame.Udp ? Datagram_Resend : options_.Timeout;
    for (Panel& panel : panels_) {
        if (now - panel.Since < timeout) continue;
        if (panel.Now == Panel::State::Connecting) {
            Connect_Failed(panel);
        } else if (panel.Now == Panel::State::Waiting_For_Answer) {
            // The receiver sends nothing for a frame it does not take (yet): as a panel, send
            // it again.
            Retry(panel, now);
        }
    }
}

Load_Report Load_Run::Run() {
    if (!Resolve()) {
        report_.Connect_Failed = options_.Connections;
        return report_;
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    panels_.resize(size_t(options_.Connections));
    for (size_t i = 0; i < panels_.size(); ++i) {
        panels_[i].Fields = options_.Frame.Fields;
        DC9_Frame_Fields& fields = panels_[i].Fields;
        fields.Account = Connection_Account(options_.Frame.Fields.Account, int(i));
        if (const Key_Record* own = options_.Keys.Find(fields.Account)) {
            fields.Key_Bits = 64 * (own->AES_Mode + 1);
            std::copy(std::begin(own->Key), std::end(own->Key), fields.Key.begin());
        }
    }
    run_start_ = Clock::now();
    if (options_.Storm) {
        // No waiting for the others: each connection sends once it is up.
        loading_ = true;
        start_ = run_start_;
    }
    Start_Connects();

    std::vector<epoll_event> events(512);
    Clock::time_point last_check = Clock::now();
    while (true) {
        const Clock::time_point now = Clock::now();
        if (!loading_ && next_connect_ == panels_.size() && connecting_ == 0) {
            loading_ = true;
            start_ = now;
            report_.Most_Held = Open_Count();
            // With an interval the first frames are spread over it, as panels are not in step.
            for (Panel& panel : panels_)
                if (panel.Now == Panel::State::Idle) {
                    if (options_.Interval.count() == 0) {
                        Send_Next(panel);
                    } else {
                        panel.Due =
                            now + std::chrono::microseconds(
                                      phase_() % (1000 * uint64_t(options_.Interval.count())));
                        due_.push({panel.Due, size_t(&panel - panels_.data())});
                    }
                }
        }
        const bool all_done = loading_ && options_.Frames && next_connect_ == panels_.size() &&
                              connecting_ == 0 &&
                              std::none_of(panels_.begin(), panels_.end(), [](const Panel& p) {
                                  return p.Now == Panel::State::Idle || p.Awaits_Answer();
                              });
        if (loading_ && !stopping_ &&
            (all_done || (!options_.Frames && now - start_ >= options_.Duration))) {
            stopping_ = true;
            stop_ = now;
        }
        if (stopping_ && std::none_of(panels_.begin(), panels_.end(),
                                      [](const Panel& p) { return p.Awaits_Answer(); }))
            break;
        if (now - last_check >= std::chrono::milliseconds(100)) {
            Check_Time_Outs(now);
            last_check = now;
        }
        Send_Due(now); // the rest of split frames also while stopping
        const int ready = ::epoll_wait(epoll_, events.data(), int(events.size()), Wait_Ms(now));
        for (int k = 0; k < ready; ++k) {
            Panel& panel = panels_[events[k].data.u64];
            if (panel.Now == Panel::State::Connecting) {
                Connected(panel);
                Start_Connects();
                if (panel.Now != Panel::State::Idle) continue;
                if ((events[k].events & EPOLLIN) == 0) continue;
            }
            if (panel.Fd >= 0 && (events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                Read(panel);
        }
    }
    report_.Window_Seconds = std::chrono::duration<double>(stop_ - start_).count();
    report_.Held_At_End = Open_Count();
    for (Panel& panel : panels_)
        Close(panel, Panel::State::Closed);
    ::close(epoll_);
    return report_;
}

} // namespace

Load_Report Run_Load(const Load_Options& options) {
    return Load_Run(options).Run();
}
