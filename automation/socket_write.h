#pragma once
// Writing a line on a Qt TCP socket from the thread that owns it, for a link that writes a line
// and then waits for its answer, reading that answer, and dropping what arrived before the line.
#include <QByteArray>
#include <chrono>
#include <string_view>

class QTcpSocket;

// The line goes straight to the socket while Qt holds none of the socket's bytes: Qt's own
// write switches the socket's write notifier on and off again, which wakes the thread's event
// dispatcher twice for every line. What the socket does not take, and any error, is left to
// Qt, which sends the rest in order when the socket can take it and reports the error.
void Write_Now(QTcpSocket& socket, std::string_view line);

// Drops every byte received on the socket and not read yet: Qt's read buffer and the kernel's
// receive queue, without reading past them, so that an end of stream or an error is still
// there for Qt to see. The socket's own thread.
void Discard_Received(QTcpSocket& socket);

// Waits up to the timeout for bytes on the socket and returns those that have come, read
// straight from the kernel: Qt's own wait and read cost every answer two more system calls
// (a count of the waiting bytes, then the read) and a signal. The end of the stream or a reset
// is left to Qt, which reads it at once and closes the socket as it would have. Empty when
// nothing came.
// The socket's own thread, with Qt's read buffer empty.
QByteArray Read_Answer(QTcpSocket& socket, std::chrono::milliseconds timeout);
