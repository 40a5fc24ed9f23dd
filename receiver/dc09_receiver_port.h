#pragma once
// The receiver port: the TCP server on which panels deliver DC-09 frames, opened and closed by
// Timer_DC9 as the settings say, with the supervision that closes connections that stay
// silent, the status bar's receiver panel and the start-up announcement. Window thread only.
//
// Panel connections are the accepted non-blocking sockets themselves, watched together through
// Panel_Poller: a frame costs one read and one send, without a socket object's buffers, and the
// event loop's wake-ups do not grow with the number of connections. Each connection keeps its
// bytes not yet decoded in a stream of fixed size; a wake-up reads at most the room left there,
// so a connection that always has data is served again only after the others.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "receiver/core/connection_table.h"
#include "receiver/core/panel_stream.h"
#include "receiver/core/receiver_counters.h"
#include "receiver/panel_read_handler.h"

class Panel_Poller;
class QTcpServer;
class QTimer;
class TMain_Form;

// The connections the receiver port has seen, with their countdowns.
extern DC9_Connection_Table DC9_Connections;
// The start-up line and the data file messages have been logged.
extern bool Startup_Announced;
// Frames, events and connections since start-up, read by the metrics endpoint.
extern Receiver_Counters DC9_Counters;

class DC9_Receiver_Port : public QObject {
    Q_OBJECT

  public:
    explicit DC9_Receiver_Port(TMain_Form& form);
    ~DC9_Receiver_Port() override;

    // A panel connection with its peer's address text and port, taken once at connect, and the
    // bytes it sent that are not yet decoded.
    struct Panel {
        int Fd;
        std::string Address;
        int32_t Port;
        Panel_Stream Stream;
    };

    QTimer* Timer_DC9;
    QTcpServer* ServerSocket_DC9;

    void Timer_DC9Timer();
    void ServerSocket_DC9ClientConnect(int descriptor);
    void ServerSocket_DC9ClientRead(Panel& panel);
    // error: the errno of a failed read or send.
    void ServerSocket_DC9ClientError(Panel& panel, int error);

    // Shutdown: the timer stops; the port closes with every panel connection.
    void Stop_Timer();
    void Close_Port();

    int Active_Connections() const { return int(connections_.size()); }

    // Called once, on the window thread, when the receiver is ready for the service manager:
    // its port is open, or, while the settings keep it closed, the start-up is announced.
    std::function<void()> On_Ready;

  private:
    void Announce_Startup();
    void Open_Port();
    // release_slot: the connection ends other than through its countdown, which would
    // otherwise keep its slot busy until it ran out.
    void Close_Connection(Panel& panel, bool release_slot, Close_Reason reason);
    void Tell_Ready();
    // Sends the frame's answer and re-arms the connection's countdown; false when the answer
    // could not be sent (the connection is then to be closed).
    bool Answer_Frame(Panel& panel, const Intake_Result& result);
    bool Close_First_Match(const DC9_Connection_Slot& slot);

    TMain_Form& form_;
    Panel_Poller* poller_;
    Event_Intake intake_;
    std::vector<std::unique_ptr<Panel>> connections_; // in the order they came
    bool ready_told_ = false;
};
