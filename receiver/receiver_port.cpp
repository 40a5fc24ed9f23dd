#include "receiver/receiver_port.h"

#include <QHostInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "app/Main_unit.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/shared_state.h"
#include "receiver/answer_choice.h"

DC9_Connection_Table DC9_Connections{};
bool Startup_Announced = false;

namespace {

constexpr int Tick_Ms = 1000;
constexpr int Retry_Ms = 10000;

// The first IPv4 address the host name resolves to; 0.0.0.0 when it resolves to none.
QString Host_Address(const QString& host_name) {
    if (!host_name.isEmpty())
        for (const QHostAddress& address : QHostInfo::fromName(host_name).addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
    return QStringLiteral("0.0.0.0");
}

// Dotted IPv4 text, also for an IPv4 peer seen through an IPv6 socket.
std::string Peer_Address_Text(const QHostAddress& address) {
    bool is_ipv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&is_ipv4);
    return (is_ipv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

} // namespace

DC9_Receiver_Port::DC9_Receiver_Port(TMain_Form& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("DC9_Receiver_Port"));
    Timer_DC9 = new QTimer(this);
    Timer_DC9->setObjectName(QStringLiteral("Timer_DC9"));
    // Countdowns are whole ticks; a precise timer keeps a tick from coming early.
    Timer_DC9->setTimerType(Qt::PreciseTimer);
    Timer_DC9->setInterval(Tick_Ms);
    ServerSocket_DC9 = new QTcpServer(this);
    ServerSocket_DC9->setObjectName(QStringLiteral("ServerSocket_DC9"));
    connect(Timer_DC9, &QTimer::timeout, this, &DC9_Receiver_Port::Timer_DC9Timer);
    connect(ServerSocket_DC9, &QTcpServer::newConnection, this,
            &DC9_Receiver_Port::Accept_Connections);
    connect(ServerSocket_DC9, &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError error) {
                // Out of file descriptors, for example: the server pauses; the next tick
                // takes connections again.
                Log_Line(QStringLiteral("Receiver port error. ") + QString::number(int(error)) +
                             ServerSocket_DC9->errorString(),
                         Log_Colour::Red);
            });
}

DC9_Receiver_Port::~DC9_Receiver_Port() = default;

void DC9_Receiver_Port::Timer_DC9Timer() {
    Timer_DC9->stop();
    Timer_DC9->setInterval(Tick_Ms);

    // Headless, the log box is never on screen: the announcement comes with the first tick.
    if (!Startup_Announced && (Headless || form_.RichEdit_Log->isVisible())) Announce_Startup();

    const bool active = ServerSocket_DC9->isListening();
    if (Settings.DC9_Port_Enable == 0) {
        if (active) {
            Close_Port();
            Log_Line(QStringLiteral("Port ") + form_.LabeledEdit_DC9_Port->text() +
                     QStringLiteral(" closed."));
        }
        form_.Set_Status_Panel(0, QStringLiteral("Receiver port closed."));
    } else if (!active) {
        Open_Port();
    } else {
        ServerSocket_DC9->resumeAccepting();
        form_.Set_Status_Panel(0, QStringLiteral("Receiver port is open.  Connections: ") +
                                      QString::number(Active_Connections()));
    }

    Count_Down_Connections(DC9_Connections, [this](const DC9_Connection_Slot& slot) {
        return Close_First_Match(slot);
    });
    Timer_DC9->start();
}

void DC9_Receiver_Port::Announce_Startup() {
    const QString host = QHostInfo::localHostName();
    Log_Line(QStringLiteral("Program started. Hostname of this computer: \"") + host +
             QStringLiteral("\"  IP:") + Host_Address(host));
    if (!Object_File_Message.empty()) Log_Line(QString::fromStdString(Object_File_Message));
    if (!Ring_File_Message.empty()) Log_Line(QString::fromStdString(Ring_File_Message));
    Startup_Announced = true;
}

void DC9_Receiver_Port::Open_Port() {
    const int32_t port = Settings.DC9_Port;
    Log_Line(QStringLiteral("Opening receiver port ") + QString::number(port));
    QString error;
    if (port < 0 || port > 65535)
        error = QStringLiteral("Port number ") + QString::number(port) +
                QStringLiteral(" is out of range (0 to 65535).");
    else if (!ServerSocket_DC9->listen(QHostAddress::AnyIPv4, quint16(port)))
        error = ServerSocket_DC9->errorString();
    if (!error.isEmpty()) {
        Timer_DC9->setInterval(Retry_Ms);
        Log_Line(error, Log_Colour::Red);
        System_Beep();
        return;
    }
    Log_Line(QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is open."));
}

void DC9_Receiver_Port::Accept_Connections() {
    while (QTcpSocket* socket = ServerSocket_DC9->nextPendingConnection())
        ServerSocket_DC9ClientConnect(socket);
}

void DC9_Receiver_Port::ServerSocket_DC9ClientConnect(QTcpSocket* socket) {
    auto panel = std::make_unique<Panel>(
        Panel{socket, Peer_Address_Text(socket->peerAddress()), int32_t(socket->peerPort())});
    if (Touch_Connection(DC9_Connections, panel->Address, panel->Port, Short_Connection_Ticks) < 0) {
        // Unsupervised it would stay open for ever.
        Log_Line(QStringLiteral("Connection from IP: ") + QString::fromStdString(panel->Address) +
                     QStringLiteral(", port: ") + QString::number(panel->Port) +
                     QStringLiteral(" closed: all ") + QString::number(DC9_Connection_Slot_Count) +
                     QStringLiteral(" connection slots are in use."),
                 Log_Colour::Red);
        socket->abort();
        socket->deleteLater();
        return;
    }
    Panel* const raw = panel.get();
    connections_.push_back(std::move(panel));
    connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
        // A copy: a failing send may report the disconnection at once, which forgets the panel.
        const Panel panel = *raw;
        const int32_t ticks =
            intake_.ServerSocket_DC9ClientRead(*panel.Socket, panel.Address, panel.Port);
        Touch_Connection(DC9_Connections, panel.Address, panel.Port, ticks);
    });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                ServerSocket_DC9ClientError(socket, error);
            });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
}

void DC9_Receiver_Port::ServerSocket_DC9ClientError(QTcpSocket* socket,
                                                    QAbstractSocket::SocketError error) {
    // A peer closing (or resetting) its connection is the normal end of a panel's session.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    Log_Line(QStringLiteral("Receiver port error. ") + QString::number(int(error)) +
                 socket->errorString(),
             Log_Colour::Red);
}

void DC9_Receiver_Port::Forget(QTcpSocket* socket) {
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [socket](const auto& panel) { return panel->Socket == socket; });
    if (found == connections_.end()) return;
    disconnect(socket, nullptr, this, nullptr);
    connections_.erase(found);
    socket->deleteLater();
}

bool DC9_Receiver_Port::Close_First_Match(const DC9_Connection_Slot& slot) {
    for (const auto& panel : connections_) {
        if (!Slot_Matches(slot, panel->Address, panel->Port)) continue;
        QTcpSocket* const socket = panel->Socket;
        // Closing may report the disconnection at once, which forgets the panel.
        if (socket->state() == QAbstractSocket::ConnectedState) socket->close();
        return true;
    }
    return false;
}

void DC9_Receiver_Port::Stop_Timer() { Timer_DC9->stop(); }

void DC9_Receiver_Port::Close_Port() {
    ServerSocket_DC9->close();
    std::vector<std::unique_ptr<Panel>> closing;
    closing.swap(connections_);
    for (const auto& panel : closing) {
        disconnect(panel->Socket, nullptr, this, nullptr);
        panel->Socket->close();
        panel->Socket->deleteLater();
    }
}
