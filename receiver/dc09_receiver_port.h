#pragma once
// The receiver port: the TCP server on which panels deliver DC-09 frames, opened and closed by
// Timer_DC9 as the settings say, with the supervision that closes connections that stay
// silent, the status bar's receiver panel and the start-up announcement. It runs on the thread
// it lives on (in the program the receiver thread, see Receiver_Part) and never waits for the
// window thread: settings come from the state's published copy, the status bar and the announcement
// go to the window thread by posts, log lines through the log's queue.
//
// Panel connections are the accepted non-blocking sockets themselves, watched together through
// Panel_Poller: a frame costs one read and one send, without a socket object's buffers, and the
// event loop's wake-ups do not grow with the number of connections. Each connection keeps its
// bytes not yet decoded in a stream of fixed size; a wake-up reads at most the room left there,
// so a connection that always has data is served again only after the others.
//
// The port takes DC-09 over UDP on the same port number too: one frame per datagram, answered
// by one datagram to its sender, with no connection and no slot. The UDP socket opens and closes
// with the TCP listener and is watched by the same poller, so its events share the pass's one
// flush of the ring file.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "receiver/core/answer_batch.h"
#include "receiver/core/connection_table.h"
#include "receiver/core/panel_stream.h"
#include "receiver/core/receiver_counters.h"
#include "receiver/datagram_socket.h"
#include "receiver/panel_read_handler.h"
#include "receiver/rated_log_line.h"
#include "records/settings_record.h"

class Panel_Poller;
class QSocketNotifier;
class QTcpServer;
class QTimer;
struct Receiver_State;

class DC9_Receiver_Port : public QObject {
    Q_OBJECT

  public:
    // The state and the counters (frames, events and connections since start-up, read by the
    // metrics endpoint) outlive the port.
    DC9_Receiver_Port(Receiver_State& state, Receiver_Counters& counters,
                      QObject* parent = nullptr);
    ~DC9_Receiver_Port() override;

    // A panel connection with its peer's address text and port, taken once at connect, and the
    // bytes it sent that are not yet decoded.
    struct Panel {
        int Fd;
        std::string Address;
        int32_t Port;
        Panel_Stream Stream;
        int Slot; // its slot in the connection table when last looked up: a hint, checked
    };

    QTimer* Timer_DC9;
    QTcpServer* ServerSocket_DC9;

    void Timer_DC9Timer();
    // A connection just accepted, with the place Find_Slot_For_New gave it.
    void ServerSocket_DC9ClientConnect(int descriptor, Slot_For_New place);
    void ServerSocket_DC9ClientRead(Panel& panel);
    // error: the errno of a failed read or send.
    void ServerSocket_DC9ClientError(Panel& panel, int error);

    // Shutdown: the timer stops (and a tick already on its way does nothing); the port closes
    // with every panel connection. On the port's thread.
    void Stop_Timer();
    void Close_Port();
    // Any thread: the next tick comes after a second, also when a 10-second retry is pending.
    void Tick_Soon();

    int Active_Connections() const { return int(connections_.size()); }
    bool Datagrams_Open() const { return datagrams_.Is_Open(); }
    // The connections the port has seen, with their countdowns. The port's thread.
    const DC9_Connection_Table& Connection_Slots() const { return slots_; }

    // Steady milliseconds: how long connections have been idle, and the log's rate.
    std::function<int64_t()> Clock_Ms;

    // Posted once to the window thread when the receiver is ready for the service manager:
    // its port is open, or, while the settings keep it closed, the start-up is announced.
    std::function<void()> On_Ready;

  private:
    // The tick past the announcement: port, status bar, countdowns.
    void Tick(const Settings_Record& settings);
    void Open_Port(const Settings_Record& settings);
    // release_slot: the connection ends other than through its countdown, which would
    // otherwise keep its slot busy until it ran out.
    void Close_Connection(Panel& panel, bool release_slot, Close_Reason reason);
    void Tell_Ready(const Settings_Record& settings);
    // Sends the frame's answer and re-arms the connection's countdown; false when the answer
    // could not be sent (the connection is then to be closed).
    bool Answer_Frame(Panel& panel, const Intake_Result& result);
    // The UDP socket on the TCP listener's port: opened once the listener is, again at each tick
    // while it would not bind (a failure logged once per reason).
    void Open_Datagrams(int32_t port);
    // The datagrams waiting, a bounded number per pass; each is one frame or junk.
    void Read_Datagrams();
    void Take_Datagram(std::span<uint8_t> bytes, bool cut, const Datagram_Peer& peer);
    void Answer_Datagram(const Datagram_Peer& peer, const Intake_Result& result);
    // Closes the connection that holds the slot, if it is still open (the caller frees or
    // takes over the slot).
    bool Close_Slot_Connection(const DC9_Connection_Slot& slot, Close_Reason reason);

    // Accepting: the port takes a connection in from the listen backlog only when it has a slot
    // for it (a free one, or one an idle connection gives way); otherwise accepting pauses and
    // the connection waits in the backlog, until a slot frees or the next tick.
    void Watch_Listening_Socket();
    void Accept_Waiting();
    void Resume_Accepting();
    // At each tick: accepting resumes; after Short_Connection_Ticks ticks without room the
    // connections waiting are refused.
    void Supervise_Accepting();
    void Refuse_Waiting();
    // Closes an accepted connection at once, logged at the rate of its kind.
    template <class Make_Line>
    void Refuse(int descriptor, Rated_Log_Line& log, const Make_Line& own_line);
    // The end of a pass over the ready connections: one flush of the ring file for the events
    // taken in, then their answers and those held behind them. Returns the connections whose
    // answer could not be sent, to be closed.
    std::vector<Panel*> Answer_Held();
    // Whether the receiver port may open: the event store can write; refusals are logged once
    // per reason, and headless they end the program.
    bool Store_Can_Write();

    Receiver_State& state_;
    Receiver_Counters& counters_;
    DC9_Connection_Table slots_{};
    Panel_Poller* poller_;
    Event_Intake intake_;
    Answer_Batch held_answers_;
    // Why the port was last refused ("" when it was not), so that a retry logs no repeat.
    std::string refused_for_;
    std::vector<std::unique_ptr<Panel>> connections_; // in the order they came
    Datagram_Socket datagrams_;
    // Why the UDP socket last failed to bind ("" when it did not), so that a retry logs no repeat.
    std::string datagrams_refused_for_;
    bool ready_told_ = false;
    bool stopped_ = false;
    QSocketNotifier* accept_notifier_ = nullptr; // while the port is open
    int no_room_ticks_ = 0;         // ticks in a row with accepting paused and nothing taken in
    bool taken_since_tick_ = false; // a connection was taken in since the last tick
    int64_t read_ms_ = 0;           // Clock_Ms of the read whose frames are being answered
    // Lines an outsider can flood, each kind at its own rate.
    Rated_Log_Line refused_full_{
        QStringLiteral("connections refused in the last 10 s: all connection slots in use"),
        Log_Colour::Red};
    Rated_Log_Line refused_address_{
        QStringLiteral("connections refused in the last 10 s: the address holds the most "
                       "connections allowed from one address"),
        Log_Colour::Red};
    Rated_Log_Line dropped_datagrams_{
        QStringLiteral("datagrams dropped in the last 10 s: not one DC-09 frame"),
        Log_Colour::Black};
    Rated_Log_Line evicted_{QStringLiteral("idle connections closed in the last 10 s: their "
                                           "slots went to new connections"),
                            Log_Colour::Black};
};
