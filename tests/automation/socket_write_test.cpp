// Lines written on the link's socket while the peer reads slowly: once the socket's buffer is
// full Qt keeps the rest, and every later line goes after it, so the peer reads all lines whole
// and in order.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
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

// The answer is read straight from the socket, byte for byte as it came; the end of the stream
// after it and a reset are left to Qt, which closes the socket and says why, as its own read
// would have.
TEST(Read_Answer, ReturnsWhatCameAndLeavesTheEndAndAResetToQt) {
    using std::chrono::milliseconds;
    Ensure_Application();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto connected_pair = [&](QTcpSocket& reader) {
        reader.connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(Process_Events_Until([&] { return server.hasPendingConnections(); }));
        EXPECT_TRUE(Process_Events_Until(
            [&] { return reader.state() == QAbstractSocket::ConnectedState; }));
        return std::unique_ptr<QTcpSocket>(server.nextPendingConnection());
    };

    QTcpSocket reader;
    std::unique_ptr<QTcpSocket> peer = connected_pair(reader);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(Read_Answer(reader, milliseconds{20}), QByteArray()) << "nothing came";
    peer->write("\x06", 1);
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    EXPECT_EQ(Read_Answer(reader, milliseconds{5000}), QByteArray("\x06"));
    peer->write("\x15" "late", 5);
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    peer->close();
    QByteArray block;
    for (int n = 0; n < 100 && block.size() < 5; ++n) block += Read_Answer(reader, milliseconds{50});
    EXPECT_EQ(block, QByteArray("\x15" "late"));
    // Seen at once, not at the thread's next look at its events: a wait on a socket whose
    // stream has ended would find it readable again and again until then.
    EXPECT_EQ(Read_Answer(reader, milliseconds{5000}), QByteArray());
    EXPECT_EQ(reader.state(), QAbstractSocket::UnconnectedState) << "the end reached Qt";

    QTcpSocket reset_reader;
    std::unique_ptr<QTcpSocket> resetting = connected_pair(reset_reader);
    ASSERT_NE(resetting, nullptr);
    const linger at_once{1, 0};
    ASSERT_EQ(::setsockopt(int(resetting->socketDescriptor()), SOL_SOCKET, SO_LINGER, &at_once,
                           sizeof at_once),
              0);
    resetting->abort(); // a reset, not a close
    EXPECT_EQ(Read_Answer(reset_reader, milliseconds{5000}), QByteArray());
    EXPECT_EQ(reset_reader.state(), QAbstractSocket::UnconnectedState) << "the reset reached Qt";
}
