#pragma once
// The receiver port's read handler: the raw bytes to the data log, the frame decoded, stored
// and answered on its connection, and the log lines of intake. Window thread only.
#include <QByteArray>
#include <cstdint>
#include <string>

#include "store/data_file.h"

class QTcpSocket;

class Event_Intake {
public:
    // Handles everything the connection has available as one frame. Returns the ticks for
    // the connection's countdown.
    int32_t ServerSocket_DC9ClientRead(QTcpSocket& socket, const std::string& address,
                                       int32_t port);

private:
    QByteArray buffer_;
    // The ring and object files, kept open between frames.
    Data_File ring_file_;
    Data_File object_file_;
    // The ring refuses events: logged once when it starts and once when it ends.
    bool ring_full_ = false;
};
