#pragma once
// The receiver port: the TCP server on which panels deliver DC-09 frames, opened and closed by
// Timer_DC9 as the settings say, with the supervision that closes connections that stay
// silent, the status bar's receiver panel and the start-up announcement. Window thread only.
#include <QAbstractSocket>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "receiver/connection_table.h"
#include "receiver/event_intake.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class TMain_Form;

// The connections the receiver port has seen, with their countdowns.
extern DC9_Connection_Table DC9_Connections;
// The start-up line and the data file messages have been logged.
extern bool Startup_Announced;

class DC9_Receiver_Port : public QObject {
    Q_OBJECT

public:
    explicit DC9_Receiver_Port(TMain_Form& form);
    ~DC9_Receiver_Port() override;

    QTimer* Timer_DC9;
    QTcpServer* ServerSocket_DC9;

    void Timer_DC9Timer();
    void ServerSocket_DC9ClientConnect(QTcpSocket* socket);
    void ServerSocket_DC9ClientError(QTcpSocket* socket, QAbstractSocket::SocketError error);

    // Shutdown: the timer stops; the port closes with every panel connection.
    void Stop_Timer();
    void Close_Port();

    int Active_Connections() const { return int(connections_.size()); }

private:
    // A panel connection with its peer's address text and port, taken once at connect.
    struct Panel {
        QTcpSocket* Socket;
        std::string Address;
        int32_t Port;
    };

    void Announce_Startup();
    void Open_Port();
    void Accept_Connections();
    void Forget(QTcpSocket* socket);
    bool Close_First_Match(const DC9_Connection_Slot& slot);

    TMain_Form& form_;
    Event_Intake intake_;
    std::vector<std::unique_ptr<Panel>> connections_; // in the order they came
};
