#include "receiver/dc09_receiver_port.h"

#include <QHostInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/core/program_flags.h"
#include "app/core/receiver_state.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "platform/os_error.h"
#include "receiver/core/answer_choice.h"
#include "receiver/core/frame_stream.h"
#include "receiver/panel_poller.h"

namespace {

constexpr int Tick_Ms = 1000;
constexpr int Retry_Ms = 10000;
// Connections waiting to be accepted while the receiver thread is busy or every slot is taken:
// panels coming back together after an outage wait there instead of being refused (the kernel
// caps it at net.core.somaxconn).
constexpr int Listen_Backlog = 4096;
// Connections taken in per wake-up of the listening socket, so that the reads of those taken
// in come between.
constexpr int Accept_Batch = 64;
// A connection that never had a frame accepted gives its slot to a new one only once it has
// been silent this long: a panel's first frame follows its connect within a round trip, so a
// storm of panels does not evict one another before their frames are read.
constexpr int64_t Evictable_Idle_Ms = 1000;
// Datagrams read per pass over the ready sockets, so that a flood of them does not starve the
// panel connections; the rest are read at the next pass.
constexpr size_t Datagrams_Per_Pass = 4 * Datagram_Socket::Batch;

int64_t Steady_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The next connection waiting on the listening socket, non-blocking; -1 with errno when none
// can be taken (EAGAIN: none is waiting). Connections reset while waiting are passed over.
int Accept_Next(qintptr listening) {
    int descriptor;
    do {
        descriptor = ::accept4(int(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (descriptor < 0 && (errno == EINTR || errno == ECONNABORTED));
    return descriptor;
}

QString Connection_Text(const std::string& address, int32_t port) {
    return QStringLiteral("Connection from IP: ") + QString::fromStdString(address) +
           QStringLiteral(", port: ") + QString::number(port);
}

// The first IPv4 address the host name resolves to; 0.0.0.0 when it resolves to none.
QString Host_Address(const QString& host_name) {
    if (!host_name.isEmpty())
        for (const QHostAddress& address : QHostInfo::fromName(host_name).addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
    return QStringLiteral("0.0.0.0");
}

// The peer's dotted IPv4 address and port.
bool Peer_Of(int fd, std::string& address, int32_t& port) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(peer.sin_port);
    return true;
}

// Window thread: the start-up line and the data files' messages. The name look-up may block
// for seconds, which is why it is not made on the receiver's thread.
void Announce_Startup(Receiver_State& state) {
    const QString host = QHostInfo::localHostName();
    Log_Line(QStringLiteral("Program started. Hostname of this computer: \"") + host +
             QStringLiteral("\"  IP:") + Host_Address(host));
    // A data file set aside or holding impossible records: history may be missing.
    if (!state.Object_File_Message.empty())
        Log_Line(QString::fromStdString(state.Object_File_Message), Log_Colour::Red);
    if (!state.Ring_File_Message.empty())
        Log_Line(QString::fromStdString(state.Ring_File_Message), Log_Colour::Red);
    if (!state.Key_File_Message.empty())
        Log_Line(QString::fromStdString(state.Key_File_Message), Log_Colour::Red);
    state.Startup_Announced = true;
}

// The receiver's panel and mark in the main window's status bar.
void Show_Status(const QString& text, TMain_Form::Port_Mark mark) {
    Post_To_Window_Thread([text, mark] {
        if (Main_Form == nullptr) return;
        Main_Form->Set_Status_Panel(0, text);
        Main_Form->Set_Status_Mark(0, mark);
    });
}

// The peer closing or resetting its connection is the normal end of a panel's session.
bool Is_Peer_Closing(int error) {
    return error == ECONNRESET || error == EPIPE;
}

} // namespace

DC9_Receiver_Port::DC9_Receiver_Port(Receiver_State& state, Receiver_Counters& counters,
                                     QObject* parent)
    : QObject(parent), Clock_Ms(Steady_Ms), state_(state), counters_(counters), intake_(state) {
    setObjectName(QStringLiteral("DC9_Receiver_Port"));
    Timer_DC9 = new QTimer(this);
    Timer_DC9->setObjectName(QStringLiteral("Timer_DC9"));
    // Countdowns are whole ticks; a precise timer keeps a tick from coming early.
    Timer_DC9->setTimerType(Qt::PreciseTimer);
    Timer_DC9->setInterval(Tick_Ms);
    // The server opens and closes the listening socket; the port accepts from it itself (its
    // own accepting stays paused), so that it takes in only connections it has a slot for.
    ServerSocket_DC9 = new QTcpServer(this);
    ServerSocket_DC9->setObjectName(QStringLiteral("ServerSocket_DC9"));
    ServerSocket_DC9->setListenBacklogSize(Listen_Backlog);
    poller_ = new Panel_Poller(
        this,
        [this](void* context) {
            if (context == &datagrams_)
                Read_Datagrams();
            else
                ServerSocket_DC9ClientRead(*static_cast<Panel*>(context));
        },
        [this] {
            for (Panel* panel : Answer_Held())
                Close_Connection(*panel, true, Close_Reason::Error);
            intake_.Pass_Done();
        });
    connect(Timer_DC9, &QTimer::timeout, this, &DC9_Receiver_Port::Timer_DC9Timer);
}

DC9_Receiver_Port::~DC9_Receiver_Port() {
    Close_Port();
}

void DC9_Receiver_Port::Timer_DC9Timer() {
    Timer_DC9->stop();
    Timer_DC9->setInterval(Tick_Ms);
    if (state_.Startup_Announced) {
        Tick(*state_.Published.Current());
        return;
    }
    // The announcement comes first, from the window thread, once the log box is on screen
    // (headless it never is: at once); the tick follows it.
    Post_To_Window_Thread([port = QPointer<DC9_Receiver_Port>(this), &state = state_] {
        if (!state.Startup_Announced &&
            (Headless || (Main_Form != nullptr && Main_Form->RichEdit_Log->isVisible())))
            Announce_Startup(state);
        if (port == nullptr) return;
        QMetaObject::invokeMethod(port.data(), [port, &state] {
            if (port != nullptr) port->Tick(*state.Published.Current());
        });
    });
}

void DC9_Receiver_Port::Tick(const Settings_Record& settings) {
    if (stopped_) return;
    const bool active = ServerSocket_DC9->isListening();
    QString status;
    if (settings.DC9_Port_Enable == 0) {
        if (active) {
            Close_Port();
            Log_Line(QStringLiteral("Port ") + QString::number(settings.DC9_Port) +
                     QStringLiteral(" closed."));
        }
        status = QStringLiteral("Receiver port closed.");
    } else if (!active) {
        Open_Port(settings);
    } else {
        if (!datagrams_.Is_Open()) Open_Datagrams(settings.DC9_Port);
        status = (datagrams_.Is_Open() ? QStringLiteral("Receiver port is open (TCP and UDP).")
                                       : QStringLiteral("Receiver port is open.")) +
                 QStringLiteral("  Connections: ") + QString::number(Active_Connections());
    }
    using Mark = TMain_Form::Port_Mark;
    const Mark mark = settings.DC9_Port_Enable == 0     ? Mark::Off
                      : ServerSocket_DC9->isListening() ? Mark::Up
                                                        : Mark::Down;
    if (status.isNull())
        Post_To_Window_Thread([mark] {
            if (Main_Form != nullptr) Main_Form->Set_Status_Mark(0, mark);
        });
    else
        Show_Status(status, mark);

    Count_Down_Connections(slots_, [this](const DC9_Connection_Slot& slot) {
        return Close_Slot_Connection(slot, Close_Reason::Idle);
    });
    Supervise_Accepting();
    const int64_t now = Clock_Ms();
    refused_full_.Log_Count_Due(now);
    refused_address_.Log_Count_Due(now);
    evicted_.Log_Count_Due(now);
    dropped_datagrams_.Log_Count_Due(now);
    intake_.Tick(now);
    Tell_Ready(settings);
    Timer_DC9->start();
}

void DC9_Receiver_Port::Tell_Ready(const Settings_Record& settings) {
    if (ready_told_ || !state_.Startup_Announced) return;
    if (settings.DC9_Port_Enable != 0 && !ServerSocket_DC9->isListening()) return;
    ready_told_ = true;
    if (On_Ready) Post_To_Window_Thread(On_Ready);
}

void DC9_Receiver_Port::Tick_Soon() {
    QMetaObject::invokeMethod(this, [this] { Timer_DC9->setInterval(Tick_Ms); });
}

void DC9_Receiver_Port::Open_Port(const Settings_Record& settings) {
    const int32_t port = settings.DC9_Port;
    // Panels must turn to their backup receiver rather than be acknowledged for nothing.
    if (!Store_Can_Write()) {
        Timer_DC9->setInterval(Retry_Ms);
        return;
    }
    Log_Line(QStringLiteral("Opening receiver port ") + QString::number(port));
    QString error;
    if (port < 0 || port > 65535)
        error = QStringLiteral("Port number ") + QString::number(port) +
                QStringLiteral(" is out of range (0 to 65535).");
    else if (!ServerSocket_DC9->listen(QHostAddress::AnyIPv4, quint16(port)))
        error = ServerSocket_DC9->errorString();
    else
        Watch_Listening_Socket();
    if (!error.isEmpty()) {
        Timer_DC9->setInterval(Retry_Ms);
        Log_Line(error, Log_Colour::Red);
        Post_To_Window_Thread(System_Beep);
        return;
    }
    Log_Line(QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is open."));
    datagrams_refused_for_.clear();
    Open_Datagrams(port);
}

void DC9_Receiver_Port::Open_Datagrams(int32_t port) {
    int error = datagrams_.Open(uint16_t(port));
    if (error == 0 && !poller_->Watch(datagrams_.Fd(), &datagrams_)) {
        error = errno;
        datagrams_.Close();
    }
    if (error == 0) {
        if (!datagrams_refused_for_.empty())
            Log_Line(QStringLiteral("Port ") + QString::number(port) +
                     QStringLiteral(" is open for UDP too."));
        datagrams_refused_for_.clear();
        return;
    }
    // The TCP port stays open: panels that connect are served, and UDP is tried at each tick.
    const std::string reason = platform::Os_Error_Text(error);
    if (reason == datagrams_refused_for_) return;
    datagrams_refused_for_ = reason;
    Log_Line(QStringLiteral("Port ") + QString::number(port) +
                 QStringLiteral(" is open for TCP only: UDP cannot bind. ") +
                 QString::number(error) + QString::fromStdString(reason),
             Log_Colour::Red);
}

bool DC9_Receiver_Port::Store_Can_Write() {
    const std::vector<std::string> problems =
        Store_Write_Problems(state_.Ring_Path, state_.Object_Path);
    std::string reason;
    for (const std::string& problem : problems)
        reason += problem + "\n";
    if (reason == refused_for_) return problems.empty();
    refused_for_ = reason;
    Post_To_Window_Thread([refused = !problems.empty()] {
        if (Main_Form == nullptr) return;
        Main_Form->Set_Status_Panel(2, refused ? QString::fromUtf8(Store_Cannot_Write_Text)
                                               : QString());
    });
    if (problems.empty()) return true;
    for (const std::string& problem : problems)
        Log_Line(QString::fromStdString(problem), Log_Colour::Red);
    Log_Line(QStringLiteral("The receiver port stays closed: the event store cannot write."),
             Log_Colour::Red);
    Post_To_Window_Thread(System_Beep);
    // Nobody sees the window: the service manager learns it from the exit code.
    if (Headless)
        Post_To_Window_Thread([] {
            Exit_Code = Exit_Store_Cannot_Write;
            if (Main_Form != nullptr) Main_Form->Exit_Program(false);
        });
    return false;
}

void DC9_Receiver_Port::Watch_Listening_Socket() {
    ServerSocket_DC9->pauseAccepting(); // for good: the notifier below accepts
    accept_notifier_ =
        new QSocketNotifier(ServerSocket_DC9->socketDescriptor(), QSocketNotifier::Read, this);
    connect(accept_notifier_, &QSocketNotifier::activated, this,
            &DC9_Receiver_Port::Accept_Waiting);
    no_room_ticks_ = 0;
    taken_since_tick_ = false;
}

void DC9_Receiver_Port::Accept_Waiting() {
    for (int taken = 0; taken < Accept_Batch; ++taken) {
        const Slot_For_New place = Find_Slot_For_New(slots_, Clock_Ms(), Evictable_Idle_Ms);
        if (place.Slot < 0) {
            // Every slot is held by a connection that had a frame accepted or is new: the
            // next connections wait in the listen backlog until a slot frees or the tick.
            accept_notifier_->setEnabled(false);
            return;
        }
        const int descriptor = Accept_Next(ServerSocket_DC9->socketDescriptor());
        if (descriptor < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            // Out of file descriptors, for example: accepting pauses until the next tick.
            accept_notifier_->setEnabled(false);
            Log_Line(QStringLiteral("Receiver port error. ") + QString::number(error) +
                         QString::fromStdString(platform::Os_Error_Text(error)),
                     Log_Colour::Red);
            return;
        }
        ServerSocket_DC9ClientConnect(descriptor, place);
    }
}

void DC9_Receiver_Port::Resume_Accepting() {
    if (accept_notifier_ != nullptr && !accept_notifier_->isEnabled())
        accept_notifier_->setEnabled(true);
}

void DC9_Receiver_Port::Supervise_Accepting() {
    if (accept_notifier_ == nullptr) return;
    if (accept_notifier_->isEnabled() || taken_since_tick_)
        no_room_ticks_ = 0;
    else
        ++no_room_ticks_;
    taken_since_tick_ = false;
    // No slot has come free for as long as a silent connection would be kept: the connections
    // waiting are refused, so that none of them waits unanswered for ever.
    if (no_room_ticks_ >= Short_Connection_Ticks) {
        no_room_ticks_ = 0;
        Refuse_Waiting();
    }
    Resume_Accepting(); // connections may have grown idle enough to give way
}

void DC9_Receiver_Port::Refuse_Waiting() {
    for (int refused = 0; refused < Listen_Backlog; ++refused) {
        const int descriptor = Accept_Next(ServerSocket_DC9->socketDescriptor());
        if (descriptor < 0) return;
        counters_.Connections_Accepted.fetch_add(1, std::memory_order_relaxed);
        counters_.Open_Connections.fetch_add(1, std::memory_order_relaxed);
        std::string address;
        int32_t port = 0;
        Peer_Of(descriptor, address, port);
        Refuse(descriptor, refused_full_, [&] {
            return Connection_Text(address, port) + QStringLiteral(" closed: all ") +
                   QString::number(DC9_Connection_Slot_Count) +
                   QStringLiteral(" connection slots are in use.");
        });
    }
}

template <class Make_Line>
void DC9_Receiver_Port::Refuse(int descriptor, Rated_Log_Line& log, const Make_Line& own_line) {
    log.Occurred(Clock_Ms(), own_line);
    ::close(descriptor);
    Count_Closed(counters_, Close_Reason::Slots_Full);
}

void DC9_Receiver_Port::ServerSocket_DC9ClientConnect(int descriptor, Slot_For_New place) {
    counters_.Connections_Accepted.fetch_add(1, std::memory_order_relaxed);
    counters_.Open_Connections.fetch_add(1, std::memory_order_relaxed);
    auto panel = std::make_unique<Panel>(Panel{descriptor, {}, 0, {}, -1});
    if (!Peer_Of(descriptor, panel->Address, panel->Port)) {
        ::close(descriptor); // gone before it could be looked at
        Count_Closed(counters_, Close_Reason::Peer);
        return;
    }
    const int max_per_address = state_.Published.Current()->DC9_Max_Per_Address;
    if (max_per_address != 0 && Connections_From(slots_, panel->Address) >= max_per_address) {
        Refuse(descriptor, refused_address_, [&] {
            return Connection_Text(panel->Address, panel->Port) +
                   QStringLiteral(" closed: the address already holds ") +
                   QString::number(max_per_address) + QStringLiteral(" connections.");
        });
        return;
    }
    taken_since_tick_ = true;
    const int64_t now = Clock_Ms();
    if (place.Evicts) {
        const DC9_Connection_Slot& idlest = slots_.Slot[place.Slot];
        evicted_.Occurred(now, [&] {
            return Connection_Text(idlest.Remote_Address, idlest.Remote_Port) +
                   QStringLiteral(" closed: idle without an accepted frame, its slot went to "
                                  "a new connection.");
        });
        Close_Slot_Connection(idlest, Close_Reason::Idle); // its slot is taken over below
    }
    Occupy_Slot(slots_, place.Slot, descriptor, panel->Address, panel->Port, Short_Connection_Ticks,
                now);
    panel->Slot = place.Slot;
    if (!poller_->Watch(descriptor, panel.get())) {
        ServerSocket_DC9ClientError(*panel, errno);
        Release_Connection(slots_, descriptor, place.Slot);
        ::close(descriptor);
        Count_Closed(counters_, Close_Reason::Error);
        return;
    }
    connections_.push_back(std::move(panel));
}

void DC9_Receiver_Port::ServerSocket_DC9ClientRead(Panel& panel) {
    // One read of at most the room the stream has left; more data waits for the next wake-up.
    const std::span<uint8_t> room = panel.Stream.Free_Space();
    ssize_t got;
    do {
        got = ::read(panel.Fd, room.data(), room.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
        const int error = got < 0 ? errno : 0;
        if (got < 0) ServerSocket_DC9ClientError(panel, error);
        Close_Connection(panel, true, // the peer closed it, or the connection failed
                         error == 0 || Is_Peer_Closing(error) ? Close_Reason::Peer
                                                              : Close_Reason::Error);
        return;
    }
    intake_.Received(room.first(size_t(got)));
    const int64_t now = read_ms_ = Clock_Ms();
    Note_Activity(slots_, panel.Fd, now, panel.Slot);

    // Every complete frame, in the order received, each answered before the next is decoded.
    const Read_Taken taken =
        panel.Stream.Take_In_Read(size_t(got), [this, &panel](std::span<uint8_t> frame) {
            const Intake_Result& result = intake_.Take_In(frame, panel.Address);
            if (result.Outcome == Intake_Outcome::Unrecognised) {
                Count_Frame(counters_, result);
                return Frame_Taken::Unrecognised;
            }
            // An event's answer waits for the flush at the end of the pass.
            if (held_answers_.Hold(&panel, result)) return Frame_Taken::Recognised;
            return Answer_Frame(panel, result) ? Frame_Taken::Recognised : Frame_Taken::Stop;
        });
    if (taken == Read_Taken::Stopped) {
        Close_Connection(panel, true, Close_Reason::Error);
    } else if (taken == Read_Taken::Burst_Begins) {
        intake_.Unrecognised(panel.Address, panel.Port, now);
        panel.Slot = Touch_Connection(slots_, panel.Fd, panel.Address, panel.Port,
                                      Short_Connection_Ticks, now, false, panel.Slot);
    }
}

void DC9_Receiver_Port::Read_Datagrams() {
    for (size_t read = 0; read < Datagrams_Per_Pass;) {
        const size_t got = datagrams_.Receive();
        for (size_t i = 0; i < got; ++i)
            Take_Datagram(datagrams_.Bytes(i), datagrams_.Cut(i), datagrams_.Peer(i));
        if (got < Datagram_Socket::Batch) return;
        read += got;
    }
}

void DC9_Receiver_Port::Take_Datagram(std::span<uint8_t> bytes, bool cut,
                                      const Datagram_Peer& peer) {
    counters_.Datagrams_Received.fetch_add(1, std::memory_order_relaxed);
    const std::string address = Peer_Address_Text(peer);
    intake_.Received_Datagram(bytes, address, Peer_Port(peer));
    read_ms_ = Clock_Ms();
    // A datagram is one frame in one of its forms, or junk: dropped unanswered, so that a
    // forged sender address gets nothing back for it.
    const std::span<uint8_t> frame = cut ? std::span<uint8_t>() : DC9_Datagram_Frame(bytes);
    if (!frame.empty()) {
        const Intake_Result& result = intake_.Take_In(frame, address);
        if (result.Outcome != Intake_Outcome::Unrecognised) {
            // An event's answer waits for the flush at the end of the pass.
            if (!held_answers_.Hold_Datagram(peer, result)) Answer_Datagram(peer, result);
            return;
        }
        Count_Frame(counters_, result);
    }
    counters_.Datagrams_Dropped.fetch_add(1, std::memory_order_relaxed);
    dropped_datagrams_.Occurred(read_ms_, [&] {
        return QStringLiteral("Datagram from IP: ") + QString::fromStdString(address) +
               QStringLiteral(", port: ") + QString::number(Peer_Port(peer)) +
               QStringLiteral(" dropped: not one DC-09 frame.");
    });
}

void DC9_Receiver_Port::Answer_Datagram(const Datagram_Peer& peer, const Intake_Result& result) {
    Count_Frame(counters_, result);
    // A send that fails (the socket's buffer full) leaves the frame unanswered: the panel
    // sends it again, and a stored event's repeat is answered without being stored twice.
    if (result.Answer_Length != 0 &&
        !datagrams_.Send(peer, result.Answer_Text, result.Answer_Length))
        counters_.Datagram_Answers_Unsent.fetch_add(1, std::memory_order_relaxed);
    intake_.Answered(result);
}

std::vector<DC9_Receiver_Port::Panel*> DC9_Receiver_Port::Answer_Held() {
    std::vector<Panel*> failed;
    if (held_answers_.Empty()) return failed;
    File_Error flush_error;
    const Answer_Batch::Commit_Result commit = held_answers_.Commit(
        [this, &flush_error] { return flush_error = intake_.Flush_Ring(); },
        [this, &failed, &flush_error](Answer_Batch::Held& held, bool stored) {
            if (!stored) intake_.Not_Flushed(held.Result, flush_error);
            if (held.Connection == nullptr) {
                Answer_Datagram(held.Peer, held.Result);
                return;
            }
            // The connection is alive: nothing closes one between its read and the end of the
            // pass but Close_Connection, which answers its held frames first.
            auto& panel = *const_cast<Panel*>(static_cast<const Panel*>(held.Connection));
            if (std::find(failed.begin(), failed.end(), &panel) != failed.end()) {
                // An earlier answer of the connection could not be sent: it is being closed.
                Count_Frame(counters_, held.Result);
                intake_.Answered(held.Result);
                return;
            }
            if (!Answer_Frame(panel, held.Result)) failed.push_back(&panel);
        });
    if (commit.Flushed) {
        counters_.Ring_Flushes.fetch_add(1, std::memory_order_relaxed);
        counters_.Flushed_Frames.fetch_add(commit.Flushed_Frames, std::memory_order_relaxed);
    }
    return failed;
}

bool DC9_Receiver_Port::Answer_Frame(Panel& panel, const Intake_Result& result) {
    Count_Frame(counters_, result);
    bool sent = true;
    if (result.Answer_Length != 0) {
        const ssize_t written =
            ::send(panel.Fd, result.Answer_Text, result.Answer_Length, MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = written == ssize_t(result.Answer_Length);
        if (!sent) ServerSocket_DC9ClientError(panel, written < 0 ? errno : EAGAIN);
    }
    intake_.Answered(result);
    panel.Slot =
        Touch_Connection(slots_, panel.Fd, panel.Address, panel.Port, result.Countdown_Ticks,
                         read_ms_, Is_Acknowledged(result), panel.Slot);
    return sent;
}

void DC9_Receiver_Port::ServerSocket_DC9ClientError(Panel&, int error) {
    if (Is_Peer_Closing(error)) return;
    Log_Line(QStringLiteral("Receiver port error. ") + QString::number(error) +
                 QString::fromStdString(platform::Os_Error_Text(error)),
             Log_Colour::Red);
}

void DC9_Receiver_Port::Close_Connection(Panel& panel, bool release_slot, Close_Reason reason) {
    if (held_answers_.Holds(&panel)) {
        // Its frames were taken in: they are flushed and answered before it goes.
        for (Panel* failed : Answer_Held())
            if (failed != &panel) Close_Connection(*failed, true, Close_Reason::Error);
    }
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [&panel](const auto& p) { return p.get() == &panel; });
    if (found == connections_.end()) return;
    if (release_slot) Release_Connection(slots_, panel.Fd, panel.Slot);
    poller_->Forget(panel.Fd);
    ::close(panel.Fd);
    connections_.erase(found);
    Count_Closed(counters_, reason);
    Resume_Accepting(); // a slot may have come free
}

bool DC9_Receiver_Port::Close_Slot_Connection(const DC9_Connection_Slot& slot,
                                              Close_Reason reason) {
    const auto found =
        std::find_if(connections_.begin(), connections_.end(),
                     [&slot](const auto& panel) { return panel->Fd == slot.Connection; });
    if (found == connections_.end()) return false;
    Close_Connection(**found, false, reason); // the caller frees the slot
    return true;
}

void DC9_Receiver_Port::Stop_Timer() {
    stopped_ = true;
    Timer_DC9->stop();
}

void DC9_Receiver_Port::Close_Port() {
    delete accept_notifier_; // before the socket it watches closes
    accept_notifier_ = nullptr;
    ServerSocket_DC9->close();
    if (datagrams_.Is_Open()) {
        // Events taken in from datagrams are flushed and answered before the socket goes; the
        // connections whose answers fail are closed below with the others.
        Answer_Held();
        poller_->Forget(datagrams_.Fd());
        datagrams_.Close();
    }
    while (!connections_.empty())
        Close_Connection(*connections_.back(), true, Close_Reason::Shutdown);
    intake_.Pass_Done();
}
