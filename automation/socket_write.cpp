#include "automation/socket_write.h"

#include <QTcpSocket>
#include <sys/socket.h>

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
