#include "automation/automation_link.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <utility>

#include "app/core/receiver_state.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "automation/core/com_names.h"
#include "automation/core/dispatcher.h"
#include "automation/core/mlr2_format.h"
#include "automation/core/serial_port.h"
#include "automation/notify_sound.h"
#include "automation/socket_write.h"

namespace {

constexpr int First_Tick_Ms = 2000;
constexpr int Tick_Ms = 1000;
constexpr uint32_t Wait_After_Failed_Start = 30;
constexpr uint32_t Wait_After_Error = 10;

template <size_t N> QString Field_Text(const char (&field)[N]) {
    return QString::fromLatin1(field, qsizetype(strnlen(field, N)));
}

// Mon_Port as the log lines print it ("%u").
QString Port_Text(const Settings_Record& settings) {
    return QString::number(static_cast<uint32_t>(settings.Mon_Port));
}

void Beep() {
    Post_To_Window_Thread(System_Beep);
}

int64_t Steady_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reasons of refused connections, in their count lines.
const char* const Refused_Address = "address not allowed";
const char* const Refused_Busy = "the automation software is connected";

} // namespace

bool Out_IP_Accepts(const char (&out_ip)[16], const QHostAddress& peer) {
    const QString text = Field_Text(out_ip);
    if (text.isEmpty()) return true;
    const QHostAddress accepted(text);
    return accepted == QHostAddress(QHostAddress::AnyIPv4) ||
           accepted.isEqual(peer, QHostAddress::TolerantConversion);
}

QHostAddress Out_Listen_Address(const char (&out_ip)[16]) {
    const QHostAddress wanted(Field_Text(out_ip));
    if (!wanted.isNull() && QNetworkInterface::allAddresses().contains(wanted)) return wanted;
    return QHostAddress(QHostAddress::AnyIPv4);
}

Automation_Link::Automation_Link(Receiver_State& state, TMain_Form& form, Serial_Port& port,
                                 QObject* parent)
    : QObject(parent), state_(state), form_(form), port_(port),
      settings_(state_.Published.Current()) {
    setObjectName(QStringLiteral("Automation_Link"));
    Timer_Out = new QTimer(this);
    Timer_Out->setObjectName(QStringLiteral("Timer_Out"));
    Timer_Out->setInterval(First_Tick_Ms);
    ServerSocket_Out = new QTcpServer(this);
    ServerSocket_Out->setObjectName(QStringLiteral("ServerSocket_Out"));
    ClientSocket_Out = new QTcpSocket(this);
    ClientSocket_Out->setObjectName(QStringLiteral("ClientSocket_Out"));

    connect(Timer_Out, &QTimer::timeout, this, &Automation_Link::Timer_OutTimer);
    connect(ServerSocket_Out, &QTcpServer::newConnection, this,
            &Automation_Link::ServerSocket_OutAccept);
    connect(ClientSocket_Out, &QTcpSocket::readyRead, this, &Automation_Link::ClientSocket_OutRead);
    connect(ClientSocket_Out, &QTcpSocket::errorOccurred, this,
            &Automation_Link::ClientSocket_OutError);
    connect(ClientSocket_Out, &QTcpSocket::connected, this,
            &Automation_Link::ClientSocket_OutConnect);
}

// ---- Timer_Out

void Automation_Link::Timer_OutTimer() {
    // Stopped for the length of the tick, a message box included.
    Timer_Out->stop();
    Timer_Out->setInterval(Tick_Ms);
    settings_ = state_.Published.Current();
    switch (settings_->Mon_Port_Open) {
    case 1:
        Tcp_Tick();
        break;
    case 2:
        Serial_Tick();
        break;
    default:
        Closed_Tick();
        break;
    }
    // After a tick that sets 30, 29 ticks pass idle and the 30th tries again.
    if (Out_Wait_Ticks != 0) --Out_Wait_Ticks;
    // Up only once the link is open and confirmed; the dispatcher's bit may change at any time,
    // so the mark follows it at every tick.
    using Mark = TMain_Form::Port_Mark;
    const Mark mark = settings_->Mon_Port_Open == 0             ? Mark::Off
                      : state_.Out_Link_State.load() == Link_Up ? Mark::Up
                                                                : Mark::Down;
    Post_To_Window_Thread([&form = form_, mark] { form.Set_Status_Mark(1, mark); });
    Timer_Out->start();
}

void Automation_Link::Tcp_Tick() {
    if (Out_Wait_Ticks != 0) return;
    if (settings_->Mon_Server == 1)
        Server_Tick();
    else
        Client_Tick();
}

void Automation_Link::Server_Tick() {
    Close_Client();
    if (!ServerSocket_Out->isListening()) {
        Log_Line(QStringLiteral("Opening automation software port ") + Port_Text(*settings_));
        state_.Out_Link_State.store(0);
        if (!ServerSocket_Out->listen(Out_Listen_Address(settings_->Out_IP),
                                      static_cast<quint16>(settings_->Mon_Port))) {
            Log_Line(ServerSocket_Out->errorString(), Log_Colour::Red);
            Beep();
            Out_Wait_Ticks = Wait_After_Error;
            return;
        }
        Log_Line(QStringLiteral("Automation software port ") + Port_Text(*settings_) +
                 QStringLiteral(" is open. Waiting for connection..."));
        return;
    }
    const size_t clients = connections_.size();
    if (clients > 0) {
        Set_Status(QStringLiteral("Automation software: connected (%1).").arg(clients));
        state_.Out_Link_State.fetch_or(Link_Open);
    } else {
        state_.Out_Link_State.store(0);
        Set_Status(QStringLiteral("Automation software port is open. Listenning..."));
    }
    Log_Refusal_Counts();
    // The dispatcher sends to the newest client; the oldest of two goes.
    if (clients >= 2) {
        QTcpSocket* oldest = connections_.front();
        Forget(oldest);
        oldest->close();
    }
}

void Automation_Link::Client_Tick() {
    Close_Server();
    // A start whose outcome is still open at the next tick did not connect at once.
    if (connect_pending_) {
        Connect_Not_Made();
        return;
    }
    if (ClientSocket_Out->state() == QAbstractSocket::ConnectedState) {
        Set_Status(QStringLiteral("Automation software server: connected."));
        // Bit 1 whatever else the word holds: the dispatcher may have confirmed a heartbeat
        // (bit 2) just after a tick had found the link down, and reports need both bits.
        if ((state_.Out_Link_State.fetch_or(Link_Open) & Link_Open) == 0)
            Log_Line(QStringLiteral("Port ") + Port_Text(*settings_) +
                     QStringLiteral(" connected."));
        return;
    }
    state_.Out_Link_State.store(0);
    Set_Status(QStringLiteral("Automation software server: not connected."));
    Log_Line(QStringLiteral("Connecting to automation software server. IP: ") +
             Field_Text(settings_->Out_IP) + QStringLiteral("  Port: ") + Port_Text(*settings_));
    Start_Client();
}

// Qt connects in the background, so "connected right after the start" is decided by the
// start's first outcome: connected (nothing to say), an error (which comes after "Can't open
// port", as the error of a refused start follows it), or the next tick (still connecting).
void Automation_Link::Start_Client() {
    if (line_socket_ == ClientSocket_Out) line_socket_ = nullptr;
    ClientSocket_Out->abort();
    client_active_ = true;
    start_error_.clear();
    starting_ = true;
    ClientSocket_Out->connectToHost(Field_Text(settings_->Out_IP),
                                    static_cast<quint16>(settings_->Mon_Port));
    starting_ = false;
    if (ClientSocket_Out->state() == QAbstractSocket::ConnectedState) return;
    if (!start_error_.isEmpty()) {
        Log_Line(start_error_, Log_Colour::Red);
        Out_Wait_Ticks = Wait_After_Failed_Start;
        Beep();
        return;
    }
    connect_pending_ = true;
}

void Automation_Link::Connect_Not_Made() {
    connect_pending_ = false;
    Log_Line(QStringLiteral("Can't open port ") + Port_Text(*settings_), Log_Colour::Red);
    Out_Wait_Ticks = Wait_After_Failed_Start;
    Beep();
}

void Automation_Link::Serial_Tick() {
    // A failed open switches the link off on the window thread: not again with the settings
    // it failed with, only once something newer is published.
    if (settings_ == failed_settings_) return;
    const QString name = Field_Text(settings_->COM_Nr);
    if (port_.Is_Open()) {
        Set_Status(QStringLiteral("Automation software port ") + name +
                   QStringLiteral(" is open."));
        return;
    }
    try {
        port_.Set_Baud_Rate(static_cast<uint32_t>(settings_->COM_Baud));
        port_.Set_Byte_Size(8);
        port_.Set_Parity(0);    // none
        port_.Set_Stop_Bits(0); // one
        port_.Set_Port_Name(
            Com_Device_Path(state_.Data_Folder, "/dev", name.toStdString()).string());
        port_.Open();
        Log_Line(QStringLiteral("Automation software port ") + name + QStringLiteral(" is open."));
        state_.Out_Link_State.fetch_or(Link_Open);
    } catch (const ECommError& error) {
        Beep();
        failed_settings_ = settings_;
        const QString message =
            error.Kind == Comm_Kind::Open
                ? QStringLiteral("Error opening ") + name + QStringLiteral(". Port already in use?")
                : QStringLiteral("COM port error");
        // The link is switched off (and that published) before the message waits for the
        // operator.
        Post_To_Window_Thread([&form = form_, &settings = state_.Settings, message] {
            settings.Mon_Port_Open = 0;
            form.Refresh_Mon_OutExecute();
            Update_Save_Button();
            Show_Message(message);
        });
    }
}

void Automation_Link::Closed_Tick() {
    state_.Out_Link_State.store(0);
    if (port_.Is_Open()) {
        try {
            port_.Close();
            Log_Line(QStringLiteral("Automation software port ") + Field_Text(settings_->COM_Nr) +
                     QStringLiteral(" closed."));
        } catch (const ECommError&) {
            // Still open: the next tick closes it.
        }
    }
    if (ServerSocket_Out->isListening() || client_active_)
        Log_Line(QStringLiteral("Automation software port ") + Port_Text(*settings_) +
                 QStringLiteral(" closed."));
    Close_Client();
    Close_Server();
    Set_Status(QStringLiteral("Automation software port closed."));
}

// ---- Sockets

void Automation_Link::ServerSocket_OutAccept() {
    while (QTcpSocket* socket = ServerSocket_Out->nextPendingConnection()) {
        if (!Out_IP_Accepts(settings_->Out_IP, socket->peerAddress())) {
            Refuse(socket, refused_address_, QString());
            continue;
        }
        // While the automation software answers its heartbeats, a newcomer would only take its
        // reports away; one that stopped answering, or left, is replaced at the next tick.
        if (!connections_.empty() && (state_.Out_Link_State.load() & Link_Confirmed) != 0) {
            Refuse(socket, refused_busy_, QString::fromLatin1(Refused_Busy));
            continue;
        }
        connections_.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { ServerSocket_OutClientRead(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError error) {
                    ServerSocket_OutClientError(socket, error);
                });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
    }
}

// The first line of a kind at once with the peer's address; the rest only counted.
void Automation_Link::Refuse(QTcpSocket* socket, Log_Rate& rate, const QString& why) {
    state_.Out_Connections_Refused.fetch_add(1, std::memory_order_relaxed);
    if (rate.Occurred(Steady_Ms()))
        Log_Line(QStringLiteral("Connection from ") + socket->peerAddress().toString() +
                     QStringLiteral(" to automation software port ") + Port_Text(*settings_) +
                     QStringLiteral(" refused") +
                     (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why + '.'),
                 Log_Colour::Red);
    socket->abort();
    socket->deleteLater();
}

void Automation_Link::Log_Refusal_Counts() {
    const int64_t now = Steady_Ms();
    for (auto [rate, why] : {std::pair{&refused_address_, Refused_Address},
                             std::pair{&refused_busy_, Refused_Busy}})
        if (const uint64_t count = rate->Due_Count(now))
            Log_Line(QStringLiteral("Automation software port %1: %2 connections refused in the "
                                    "last 10 s: %3.")
                         .arg(Port_Text(*settings_))
                         .arg(count)
                         .arg(QString::fromLatin1(why)),
                     Log_Colour::Red);
}

void Automation_Link::ServerSocket_OutClientRead(QTcpSocket* socket) {
    const QByteArray block = socket->readAll();
    if (socket == line_socket_) Take_Answer(block);
}

void Automation_Link::ClientSocket_OutRead() {
    const QByteArray block = ClientSocket_Out->readAll();
    if (line_socket_ == ClientSocket_Out) Take_Answer(block);
}

void Automation_Link::Take_Answer(const QByteArray& block) {
    if (block.isEmpty()) return;
    const auto first = static_cast<uint8_t>(block.front());
    if (first != MLR2_Ack && first != MLR2_Nak) return;
    state_.Out_Answer.store(first);
    state_.Out_Answer_Event.Set();
}

// The peer closing the connection is no error; the timer sees the connection gone. Nor is the
// end of the link's own answer wait, which Qt reports as a time-out.
void Automation_Link::ServerSocket_OutClientError(QTcpSocket* socket,
                                                  QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    if (in_answer_wait_ && error == QAbstractSocket::SocketTimeoutError) return;
    Report_Socket_Error(socket->errorString());
}

void Automation_Link::ClientSocket_OutError(QAbstractSocket::SocketError error) {
    if (starting_) {
        start_error_ = ClientSocket_Out->errorString();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    if (in_answer_wait_ && error == QAbstractSocket::SocketTimeoutError) return;
    if (connect_pending_) Connect_Not_Made();
    Report_Socket_Error(ClientSocket_Out->errorString());
    Out_Wait_Ticks = Wait_After_Error;
}

void Automation_Link::ClientSocket_OutConnect() {
    connect_pending_ = false;
    Post_To_Window_Thread(Play_Notify_Sound);
}

void Automation_Link::Report_Socket_Error(const QString& text) {
    Log_Line(QStringLiteral("Communication port error. ") + text, Log_Colour::Red);
}

Send_Result Automation_Link::Send_Line(std::string_view line, bool is_heartbeat) {
    QTcpSocket* socket = ClientSocket_Out;
    if (settings_->Mon_Server == 1) {
        if (connections_.empty()) return Send_Result::No_Connection;
        socket = connections_.back();
    } else if (socket->state() != QAbstractSocket::ConnectedState) {
        // A heartbeat goes nowhere; the answer wait that follows finds no answer.
        return is_heartbeat ? Send_Result::Sent : Send_Result::No_Connection;
    }
    line_socket_ = socket;
    Write_Now(*socket, line);
    return Send_Result::Sent;
}

void Automation_Link::Discard_Pending() {
    QTcpSocket* socket = ClientSocket_Out;
    if (settings_->Mon_Server == 1) {
        if (connections_.empty()) return;
        socket = connections_.back();
    }
    if (socket->state() == QAbstractSocket::ConnectedState) Discard_Received(*socket);
}

// A late answer cannot be told from the answer to the next line by its byte, and a wait for
// it ends at no safe time: the automation software may answer any later, or answer out of
// step. Only a new connection is sure to carry no answer to an old line. In server mode the
// automation software connects again; in client mode the next tick does.
void Automation_Link::Drop_Unanswered() {
    QTcpSocket* socket = line_socket_;
    if (socket == nullptr) return;
    state_.Out_Link_State.store(0);
    if (socket == ClientSocket_Out) {
        Close_Client();
        return;
    }
    Forget(socket);
    socket->abort();
}

// ---- Opening and closing

void Automation_Link::Forget(QTcpSocket* socket) {
    if (socket == line_socket_) line_socket_ = nullptr;
    std::erase(connections_, socket);
    socket->disconnect(this);
    socket->deleteLater();
}

void Automation_Link::Close_Server() {
    while (!connections_.empty()) {
        QTcpSocket* socket = connections_.front();
        Forget(socket);
        socket->close();
    }
    ServerSocket_Out->close();
}

void Automation_Link::Close_Client() {
    if (line_socket_ == ClientSocket_Out) line_socket_ = nullptr;
    client_active_ = false;
    connect_pending_ = false;
    ClientSocket_Out->abort();
}

// Only the socket the last line went to: the answer comes on it.
bool Automation_Link::Wait_For_Answer_Bytes(std::chrono::milliseconds timeout) {
    QTcpSocket* socket = line_socket_;
    if (settings_->Mon_Port_Open != 1) return false;
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) return false;
    in_answer_wait_ = true;
    const QByteArray block = Read_Answer(*socket, timeout);
    in_answer_wait_ = false;
    Take_Answer(block);
    return true;
}

void Automation_Link::Hurry_Next_Tick() {
    QMetaObject::invokeMethod(this, [this] {
        // The next tick comes within half a second and sets 1000 ms back.
        if (Timer_Out->interval() == Tick_Ms) {
            Timer_Out->stop();
            Timer_Out->setInterval(500);
            Timer_Out->start();
        }
        Out_Wait_Ticks = 0;
    });
}

void Automation_Link::Stop_Timer() {
    Timer_Out->stop();
}

void Automation_Link::Shut_Down() {
    Stop_Timer();
    Close_Client();
    Close_Server();
}

void Automation_Link::Set_Status(const QString& text) {
    Post_To_Window_Thread([&form = form_, text] { form.Set_Status_Panel(1, text); });
}
