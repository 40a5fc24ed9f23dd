// Lines written on the link's socket while the peer reads slowly: once the socket's buffer is
// full Qt keeps the rest, and every later line goes after it, so the peer reads all lines whole
// and in order.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "automation/socket_write.h"
#include "tests/support/qt_application.h"

TEST(Write_Now, LinesStayInOrderWhenTheSocketIsFull) {
    Ensure_Application();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket writer;
    writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(Process_Events_Until([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(Process_Events_Until(
        [&] { return writer.state() == QAbstractSocket::ConnectedState; }));

    std::string sent;
    auto write_line = [&](int n) {
        std::string line = std::to_string(n) + ':' + std::string(500, char('a' + n % 26)) + '\x14';
        Write_Now(writer, line);
        sent += line;
    };
    int n = 0;
    // The peer reads nothing, so the socket fills and Qt starts to keep bytes.
    while (writer.bytesToWrite() == 0 && n < 100000)
        write_line(n++);
    ASSERT_GT(writer.bytesToWrite(), 0) << "the socket never filled";
    // The peer takes some, without the writer's events: the socket has room again while Qt
    // still holds bytes, which must go before the next lines.
    QByteArray received;
    ASSERT_TRUE(peer->waitForReadyRead(5000));
    received += peer->readAll();
    for (int k = 0; k < 50; ++k)
        write_line(n++);

    ASSERT_TRUE(Process_Events_Until([&] {
        received += peer->readAll();
        return received.size() >= qsizetype(sent.size());
    }));
    // The first byte that differs, not megabytes of both.
    const auto differ = std::mismatch(sent.begin(), sent.end(), received.begin());
    EXPECT_EQ(differ.first, sent.end()) << "differs at byte " << (differ.first - sent.begin());
    EXPECT_EQ(writer.bytesToWrite(), 0);
}

// Bytes received before a line, in Qt's read buffer and still in the kernel, are dropped; what
// the peer sends after is read whole, and the peer's close is still seen.
TEST(Discard_Received, DropsQtsBufferAndTheKernelsButNotTheEndOfStream) {
    Ensure_Application();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(Process_Events_Until([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(Process_Events_Until(
        [&] { return reader.state() == QAbstractSocket::ConnectedState; }));

    peer->write("\x06\x06", 2);
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    ASSERT_TRUE(reader.waitForReadyRead(5000)); // into Qt's buffer
    ASSERT_EQ(reader.bytesAvailable(), 2);
    peer->write(std::string(10000, '\x15').c_str(), 10000); // stays in the kernel
    ASSERT_TRUE(peer->waitForBytesWritten(5000));

    Discard_Received(reader);
    EXPECT_EQ(reader.bytesAvailable(), 0);
    peer->write("after", 5);
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    QByteArray received;
    ASSERT_TRUE(Process_Events_Until([&] {
        received += reader.readAll();
        return received.size() >= 5;
    }));
    EXPECT_EQ(received, "after");

    peer->close();
    Discard_Received(reader);
    EXPECT_TRUE(Process_Events_Until(
        [&] { return reader.state() == QAbstractSocket::UnconnectedState; }));
}
