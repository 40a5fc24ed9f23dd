#pragma once
// The automation link: Timer_Out brings the link to what Mon_Port_Open and Mon_Server ask (a
// TCP server the automation software connects to, a TCP client that connects to it, the serial
// port, or nothing), keeps bit value 1 of Out_Link_State true to the facts and shows the link
// in the status bar. The socket handlers hand the automation software's answer bytes to the
// dispatcher through Out_Answer and Out_Answer_Event. It lives on the dispatcher's thread
// (Monitoring_Thread), which writes its lines through Send_Line and waits for the answer there;
// what it shows in the windows is posted to the window thread, and it reads the settings
// through the copy each tick takes of the published ones.
#include <QAbstractSocket>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/core/log_rate.h"
#include "automation/core/dispatcher.h"

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;
class Serial_Port;
class TMain_Form;
struct Receiver_State;

// Whether the automation server port takes a connection from peer: only from the address in
// Out_IP, or from any address when Out_IP is empty or "0.0.0.0". Anyone else who connects
// would take every report away from the automation software.
bool Out_IP_Accepts(const char (&out_ip)[16], const QHostAddress& peer);

// The address the automation server port listens on: Out_IP when it is an address of this
// machine, so that nothing reaches the port from other networks; else every IPv4 address.
QHostAddress Out_Listen_Address(const char (&out_ip)[16]);

class Automation_Link : public QObject {
    Q_OBJECT

  public:
    // The state outlives the link.
    Automation_Link(Receiver_State& state, TMain_Form& form, Serial_Port& port, QObject* parent);

    // First tick 2000 ms after start-up enables it, then every 1000 ms (500 ms once after an
    // "Open" box was clicked).
    QTimer* Timer_Out;
    QTcpServer* ServerSocket_Out;
    QTcpSocket* ClientSocket_Out;
    // While not 0, TCP ticks do nothing but count it down.
    uint32_t Out_Wait_Ticks = 0;

    void Timer_OutTimer();
    void ServerSocket_OutAccept();
    void ServerSocket_OutClientRead(QTcpSocket* socket);
    void ServerSocket_OutClientError(QTcpSocket* socket, QAbstractSocket::SocketError error);
    void ClientSocket_OutRead();
    void ClientSocket_OutError(QAbstractSocket::SocketError error);
    void ClientSocket_OutConnect();

    // The read handlers' work on the bytes that arrived together on the connection the last
    // line went out on: a first byte 0x06 or 0x15 is the answer (Out_Answer, then
    // Out_Answer_Event); everything else is dropped. Bytes from any other connection, or from
    // before the first line, answer nothing and are dropped unseen.
    void Take_Answer(const QByteArray& block);

    // The dispatcher's line on the TCP link (see Automation_Outlets::Tcp_Send).
    Send_Result Send_Line(std::string_view line, bool is_heartbeat);
    // Before a line: what the socket the line will go to has received is dropped, from Qt's
    // buffer and from the kernel's (see Automation_Outlets::Tcp_Discard).
    void Discard_Pending();
    // A line went unanswered: its connection is closed, so that its late answer can never be
    // read as the answer to a later line; the link is down until a tick finds a connection
    // (see Automation_Outlets::Tcp_Drop).
    void Drop_Unanswered();

    // The answer wait on the socket the last line went to, up to timeout: the read handlers run
    // when bytes come. False, at once, when there is no such socket to wait on.
    bool Wait_For_Answer_Bytes(std::chrono::milliseconds timeout);

    // The settings of the last tick. The link's thread.
    const Settings_Record& Current_Settings() const { return *settings_; }

    // The server's client connections, oldest first. The link's thread.
    int Server_Connections() const { return int(connections_.size()); }

    // An "Open" box was clicked: the next tick comes within 500 ms and no wait is left. From
    // any thread; runs on the link's.
    void Hurry_Next_Tick();

    // Shutdown: the timer stops; the client socket closes. Shut_Down also closes the server
    // and its connections. The link's thread.
    void Stop_Timer();
    void Close_Client();
    void Shut_Down();

  private:
    Receiver_State& state_;
    void Tcp_Tick();
    void Server_Tick();
    void Client_Tick();
    void Serial_Tick();
    void Closed_Tick();
    void Start_Client();
    void Connect_Not_Made();
    void Close_Server();
    void Forget(QTcpSocket* socket);
    void Report_Socket_Error(const QString& text);
    void Set_Status(const QString& text);
    void Refuse(QTcpSocket* socket, Log_Rate& rate, const QString& why);
    void Log_Refusal_Counts();

    TMain_Form& form_;
    Serial_Port& port_;
    // This tick's copy of the published settings; the handlers between ticks use it too.
    std::shared_ptr<const Settings_Record> settings_;
    std::vector<QTcpSocket*> connections_; // the server's clients, oldest first
    // The socket the last line was written to, while its connection lasts: only its bytes
    // answer. The client socket counts as another socket once it has been restarted.
    QTcpSocket* line_socket_ = nullptr;
    // Inside the link's own short answer wait, whose running out Qt reports as an error.
    bool in_answer_wait_ = false;
    // Refused connections of each kind: the first line at once, then a count per 10 s.
    Log_Rate refused_address_;
    Log_Rate refused_busy_;
    // The client socket was started and not yet stopped (the link's "active" flag).
    bool client_active_ = false;
    // A connection start whose outcome is not known yet; see Client_Tick.
    bool connect_pending_ = false;
    // An error reported while the connection is being started is the start's own error.
    bool starting_ = false;
    QString start_error_;
    // The settings the serial port would not open with.
    std::shared_ptr<const Settings_Record> failed_settings_;
};
