#include "automation/socket_write.h"

#include <QTcpSocket>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

void Write_Now(QTcpSocket& socket, std::string_view line) {
    if (socket.bytesToWrite() == 0 && socket.socketDescriptor() >= 0) {
        const ssize_t sent = ::send(int(socket.socketDescriptor()), line.data(), line.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) line.remove_prefix(size_t(sent));
        if (line.empty()) return;
    }
    socket.write(line.data(), qint64(line.size()));
    socket.flush();
}

void Discard_Received(QTcpSocket& socket) {
    socket.skip(socket.bytesAvailable());
    const int fd = int(socket.socketDescriptor());
    if (fd < 0) return;
    char sink[4096];
    int waiting = 0;
    // Only what FIONREAD counts: a read of an empty queue would take an end of stream away from Qt.
    while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        const ssize_t n = ::recv(fd, sink, std::min(sizeof sink, size_t(waiting)), MSG_DONTWAIT);
        if (n <= 0) return;
    }
}

QByteArray Read_Answer(QTcpSocket& socket, std::chrono::milliseconds timeout) {
    const int fd = int(socket.socketDescriptor());
    if (fd < 0) return {};
    pollfd ready{fd, POLLIN, 0};
    // A signal that cuts the wait short is a wait that ran out: the caller waits again.
    if (::poll(&ready, 1, int(timeout.count())) <= 0) return {};
    char block[4096];
    const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
    if (n > 0) return QByteArray(block, qsizetype(n));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
    // The end of the stream, or a reset (which Qt, too, reports as the peer's close): Qt's read
    // finds the end and closes the socket.
    socket.waitForReadyRead(0);
    return {};
}
