// Timer_Out and the socket handlers of the automation link, on 127.0.0.1: server mode with its
// clients, the accepted address, client mode with its retries, the answer bytes, the serial
// branch on a pseudo-terminal, and closing.
#include <QFile>
#include <filesystem>
#include <fstream>

#include "automation/core/mlr2_format.h"
#include "link_fixture.h"
#include "pty_pair.h"

namespace {

using Lines = std::vector<Logged>;

// A client of the automation server port, optionally from another loopback address.
std::unique_ptr<QTcpSocket> Connect_Client(quint16 port, const char* from = "127.0.0.1") {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(from)), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

bool Closed_By_Peer(QTcpSocket& socket) {
    return Process_Events_Until(
        [&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

QByteArray Received(QTcpSocket& socket, qsizetype n) {
    Process_Events_Until([&] { return socket.bytesAvailable() >= n; });
    return socket.readAll();
}

} // namespace

using Automation_Link_Test = Link_Fixture;

TEST(Out_IP_Filter, AcceptsOnlyTheConfiguredAddressUnlessAny) {
    const struct {
        const char* out_ip;
        const char* peer;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},  {"127.0.0.1", "127.0.0.2", false},
        {"10.1.2.3", "10.1.2.3", true},    {"10.1.2.3", "10.1.2.30", false},
        {"0.0.0.0", "192.168.1.7", true},  {"", "192.168.1.7", true},
        {"not an ip", "127.0.0.1", false}, {"127.0.0.1", "::ffff:127.0.0.1", true},
    };
    for (const auto& c : cases) {
        char out_ip[16];
        Put_Text(out_ip, c.out_ip);
        EXPECT_EQ(Out_IP_Accepts(out_ip, QHostAddress(QString::fromLatin1(c.peer))), c.accepted)
            << c.out_ip << " / " << c.peer;
    }
}

TEST_F(Automation_Link_Test, ServerListensCountsClientsAndKeepsTheNewest) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    EXPECT_EQ(Log(), (Lines{{"Opening automation software port " + Port_Text(), false},
                            {"Automation software port " + Port_Text() +
                                 " is open. Waiting for connection...",
                             false}}));
    Tick();
    EXPECT_EQ(Status(), "Automation software port is open. Listenning...");
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_EQ(link->Send_Line("x", false), Send_Result::No_Connection);

    auto first = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    Tick();
    EXPECT_EQ(Status(), "Automation software: connected (1).");
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Open});

    auto second = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 2; }));
    EXPECT_EQ(link->Send_Line("to the newest", false), Send_Result::Sent);
    EXPECT_EQ(Received(*second, 13), "to the newest");
    Tick(); // the oldest of two goes
    EXPECT_EQ(Status(), "Automation software: connected (2).");
    EXPECT_TRUE(Closed_By_Peer(*first));
    EXPECT_EQ(first->readAll(), "");
    Tick();
    EXPECT_EQ(Status(), "Automation software: connected (1).");

    second->disconnectFromHost();
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 0; }));
    Tick();
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_EQ(Status(), "Automation software port is open. Listenning...");
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(Log().size(), 2u) << "a client closing its connection is no error";
}

TEST_F(Automation_Link_Test, ServerRefusesEveryAddressButOut_IP) {
    const struct {
        const char* out_ip;
        const char* from;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", "127.0.0.2", false}, {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false}, {"0.0.0.0", "127.0.0.2", true},
        {"", "127.0.0.3", true},
    };
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    bool first_refusal = true;
    for (const auto& c : cases) {
        Put_Text(state.Settings.Out_IP, c.out_ip);
        Tick(); // the link reads the settings as its last tick found them
        const size_t before = Log().size();
        auto client = Connect_Client(mon_port, c.from);
        if (c.accepted) {
            EXPECT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }))
                << c.out_ip << " / " << c.from;
            EXPECT_EQ(Log().size(), before);
            client->disconnectFromHost();
            Process_Events_Until([&] { return link->Server_Connections() == 0; });
        } else {
            EXPECT_TRUE(Closed_By_Peer(*client)) << c.out_ip << " / " << c.from;
            // Only the first refusal of a burst has its line; the rest are counted.
            EXPECT_EQ(Log_From(before),
                      first_refusal
                          ? (Lines{{std::string("Connection from ") + c.from +
                                        " to automation software port " + Port_Text() +
                                        " refused.",
                                    true}})
                          : Lines{})
                << c.out_ip << " / " << c.from;
            first_refusal = false;
            EXPECT_EQ(link->Server_Connections(), 0);
            Tick();
            EXPECT_EQ(state.Out_Link_State.load(), 0u);
        }
    }
}

TEST_F(Automation_Link_Test, ListenFailureWaitsNineIdleTicks) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, mon_port));
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    const Lines log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (Logged{"Opening automation software port " + Port_Text(), false}));
    EXPECT_TRUE(log[1].red);
    EXPECT_FALSE(log[1].text.empty());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(link->Out_Wait_Ticks, 9u);
    for (int idle = 0; idle < 9; ++idle)
        Tick();
    EXPECT_EQ(Log().size(), 2u);
    holder.close();
    Tick();
    EXPECT_EQ(Log_From(2).size(), 2u);
    EXPECT_TRUE(link->ServerSocket_Out->isListening());
}

TEST_F(Automation_Link_Test, ClientAgainstAClosedPortLogsTheStartAndTheRefusal) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 0;
    Tick();
    EXPECT_EQ(Status(), "Automation software server: not connected.");
    ASSERT_TRUE(Process_Events_Until([&] { return Log().size() == 3; }));
    EXPECT_EQ(Log(), (Lines{{"Connecting to automation software server. IP: 127.0.0.1  Port: " +
                                 Port_Text(),
                             false},
                            {"Can't open port " + Port_Text(), true},
                            {"Communication port error. Connection refused", true}}));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(link->Out_Wait_Ticks, 10u);
    for (int idle = 0; idle < 10; ++idle)
        Tick();
    EXPECT_EQ(Log().size(), 3u);
    Tick();
    EXPECT_EQ(Log_From(3).front().text,
              "Connecting to automation software server. IP: 127.0.0.1  Port: " + Port_Text());
}

namespace {

// Client mode: a tick starts the connection to the software, which takes it; its end of it.
std::unique_ptr<QTcpSocket> Connect_Client_Mode(Link_Fixture& fixture, QTcpServer& software) {
    fixture.state.Settings.Mon_Port_Open = 1;
    fixture.state.Settings.Mon_Server = 0;
    fixture.Tick();
    if (!Process_Events_Until([&] {
            return fixture.link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState &&
                   software.hasPendingConnections();
        }))
        return nullptr;
    return std::unique_ptr<QTcpSocket>(software.nextPendingConnection());
}

// The software's end of a link connected in server mode (it connects to the link's port), or
// in client mode (the link connects to software's port); nullptr when it did not connect.
std::unique_ptr<QTcpSocket> Connected_Peer(Link_Fixture& fixture, bool server,
                                           QTcpServer& software) {
    if (!server) {
        fixture.state.Settings.Mon_Port = software.serverPort();
        return Connect_Client_Mode(fixture, software);
    }
    fixture.state.Settings.Mon_Port_Open = 1;
    fixture.state.Settings.Mon_Server = 1;
    fixture.Tick();
    auto peer = Connect_Client(fixture.mon_port);
    if (!Process_Events_Until([&] { return fixture.link->Server_Connections() == 1; }))
        return nullptr;
    return peer;
}

} // namespace

TEST_F(Automation_Link_Test, ClientConnectsSendsAndReconnectsAfterThePeerCloses) {
    QTcpServer software;
    ASSERT_TRUE(software.listen(QHostAddress::LocalHost, mon_port));
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 0;
    Tick(); // starts the connection; the link sends by the settings of its last tick
    EXPECT_EQ(link->Send_Line("beat", true), Send_Result::Sent) << "not connected: goes nowhere";
    EXPECT_EQ(link->Send_Line("report", false), Send_Result::No_Connection);
    ASSERT_TRUE(Process_Events_Until([&] {
        return link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState &&
               software.hasPendingConnections();
    }));
    std::unique_ptr<QTcpSocket> peer(software.nextPendingConnection());
    Tick();
    EXPECT_EQ(Log(), (Lines{{"Connecting to automation software server. IP: 127.0.0.1  Port: " +
                                 Port_Text(),
                             false},
                            {"Port " + Port_Text() + " connected.", false}}));
    EXPECT_EQ(Status(), "Automation software server: connected.");
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Open});
    EXPECT_EQ(link->Send_Line("report", false), Send_Result::Sent);
    EXPECT_EQ(Received(*peer, 6), "report");

    peer->disconnectFromHost();
    ASSERT_TRUE(Process_Events_Until(
        [&] { return link->ClientSocket_Out->state() == QAbstractSocket::UnconnectedState; }));
    Tick();
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_EQ(Log_From(2), (Lines{{"Connecting to automation software server. IP: 127.0.0.1  "
                                   "Port: " +
                                       Port_Text(),
                                   false}}));
    EXPECT_TRUE(Process_Events_Until([&] { return software.hasPendingConnections(); }));
    EXPECT_EQ(beeps, 0);
}

// The dispatcher confirmed a heartbeat (bit 2) just after a tick had found the link down and
// cleared the word: once connected, the tick must still open the link, or reports never flow.
TEST_F(Automation_Link_Test, ConnectedClientOpensTheLinkWhateverTheDispatcherLeftInTheWord) {
    QTcpServer software;
    ASSERT_TRUE(software.listen(QHostAddress::LocalHost, mon_port));
    const std::unique_ptr<QTcpSocket> peer = Connect_Client_Mode(*this, software);
    ASSERT_NE(peer, nullptr);
    state.Out_Link_State.store(Link_Confirmed);
    Tick();
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Up});
    const Lines connected{
        {"Connecting to automation software server. IP: 127.0.0.1  Port: " + Port_Text(), false},
        {"Port " + Port_Text() + " connected.", false}};
    EXPECT_EQ(Log(), connected);
    Tick();
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Up});
    EXPECT_EQ(Log(), connected) << "an open link is not announced again";
}

// The connection completes only after the next tick: the start counts as failed, the link is
// taken into use when the 29 idle ticks have passed.
TEST_F(Automation_Link_Test, ClientStillConnectingAtTheNextTickWaitsTheFullRetry) {
    QTcpServer software;
    software.setMaxPendingConnections(1);
    software.setListenBacklogSize(0);
    ASSERT_TRUE(software.listen(QHostAddress::LocalHost, mon_port));
    software.pauseAccepting();
    // A backlog that is full drops the link's handshake until there is room again.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int n = 0; n < 3; ++n)
        fillers.push_back(Connect_Client(mon_port));
    Process_Events_Until([&] {
        return std::count_if(fillers.begin(), fillers.end(), [](const auto& s) {
                   return s->state() == QAbstractSocket::ConnectedState;
               }) >= 1;
    });
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 0;
    Tick();
    if (link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState)
        GTEST_SKIP() << "this kernel completed the handshake at once";
    Tick();
    EXPECT_EQ(Log_From(1), (Lines{{"Can't open port " + Port_Text(), true}}));
    EXPECT_EQ(link->Out_Wait_Ticks, 29u);
    fillers.clear();
    software.resumeAccepting();
    ASSERT_TRUE(Process_Events_Until(
        [&] { return link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState; }, 20000));
    for (int idle = 0; idle < 29; ++idle)
        Tick();
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_EQ(Log().size(), 2u);
    Tick();
    EXPECT_EQ(Log_From(2), (Lines{{"Port " + Port_Text() + " connected.", false}}));
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Open});
}

TEST_F(Automation_Link_Test, OnlyTheFirstByteOfABlockIsAnAnswer) {
    const struct {
        QByteArray block;
        int answer; // -1: none
    } cases[] = {
        {QByteArray("\x06", 1), 0x06},         {QByteArray("\x15", 1), 0x15},
        {QByteArray("\x06\x15\x41", 3), 0x06}, {QByteArray("\x41\x06", 2), -1},
        {QByteArray("\x00\x06", 2), -1},       {QByteArray(), -1},
    };
    for (const auto& c : cases) {
        state.Out_Answer.store(0);
        state.Out_Answer_Event.Reset_Event();
        link->Take_Answer(c.block);
        EXPECT_EQ(state.Out_Answer_Event.Is_Set(), c.answer >= 0) << c.block.toHex().toStdString();
        EXPECT_EQ(state.Out_Answer.load(), c.answer >= 0 ? c.answer : 0);
    }
}

TEST_F(Automation_Link_Test, AnswersArriveFromServerClientsAndTheClientSocket) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    auto client = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    ASSERT_EQ(link->Send_Line("line", false), Send_Result::Sent);
    client->write("\x15", 1);
    ASSERT_TRUE(Process_Events_Until([this] { return state.Out_Answer_Event.Is_Set(); }));
    EXPECT_EQ(state.Out_Answer.load(), MLR2_Nak);

    QTcpServer software;
    ASSERT_TRUE(software.listen(QHostAddress::LocalHost, Free_Port()));
    state.Settings.Mon_Port = software.serverPort();
    state.Settings.Mon_Server = 0;
    Tick();
    ASSERT_TRUE(Process_Events_Until([&] { return software.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(software.nextPendingConnection());
    ASSERT_TRUE(Process_Events_Until(
        [&] { return link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState; }));
    state.Out_Answer.store(0);
    state.Out_Answer_Event.Reset_Event();
    ASSERT_EQ(link->Send_Line("line", false), Send_Result::Sent);
    peer->write("\x06", 1);
    ASSERT_TRUE(Process_Events_Until([this] { return state.Out_Answer_Event.Is_Set(); }));
    EXPECT_EQ(state.Out_Answer.load(), MLR2_Ack);
    EXPECT_EQ(link->Server_Connections(), 0) << "client mode closes the server";
}

TEST(Out_Listen_Address, Out_IPOfThisMachineElseEveryAddress) {
    const struct {
        const char* out_ip;
        const char* listen;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"", "0.0.0.0"},          {"0.0.0.0", "0.0.0.0"},
        {"192.0.2.1", "0.0.0.0"},   {"not an ip", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        char out_ip[16];
        Put_Text(out_ip, c.out_ip);
        EXPECT_EQ(Out_Listen_Address(out_ip), QHostAddress(QString::fromLatin1(c.listen)))
            << c.out_ip;
    }
}

TEST_F(Automation_Link_Test, ServerListensOnlyOnOut_IPWhenItIsOurs) {
    Put_Text(state.Settings.Out_IP, "127.0.0.1");
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    ASSERT_TRUE(link->ServerSocket_Out->isListening());
    EXPECT_EQ(link->ServerSocket_Out->serverAddress(), QHostAddress(QHostAddress::LocalHost));
}

// While the connected software answers (the link confirmed), a newcomer is refused, and only
// the first refusal of a burst is logged; once it no longer answers, the newcomer takes over.
TEST_F(Automation_Link_Test, SecondClientIsRefusedWhileTheFirstAnswers) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    auto first = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    Tick();
    state.Out_Link_State.fetch_or(Link_Confirmed); // a heartbeat was acknowledged
    const size_t before = Log().size();
    for (int n = 0; n < 3; ++n) {
        auto intruder = Connect_Client(mon_port);
        EXPECT_TRUE(Closed_By_Peer(*intruder)) << n;
        EXPECT_EQ(intruder->readAll(), "");
    }
    Tick();
    EXPECT_EQ(link->Server_Connections(), 1);
    EXPECT_EQ(Log_From(before),
              (Lines{{"Connection from 127.0.0.1 to automation software port " + Port_Text() +
                          " refused: the automation software is connected.",
                      true}}))
        << "the rest of the burst is counted, not logged one by one";
    EXPECT_EQ(state.Out_Connections_Refused.load(), 3u) << "each refusal counts for the window";
    EXPECT_EQ(link->Send_Line("still yours", false), Send_Result::Sent);
    EXPECT_EQ(Received(*first, 11), "still yours");

    state.Out_Link_State.fetch_and(~uint32_t{Link_Confirmed}); // it stopped answering
    auto second = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 2; }));
    Tick();
    EXPECT_TRUE(Closed_By_Peer(*first));
    EXPECT_EQ(link->Send_Line("to the newcomer", false), Send_Result::Sent);
    EXPECT_EQ(Received(*second, 15), "to the newcomer");
}

// Each step: a line goes out (to the newest client), or a client writes a byte; then whether
// the mailbox holds an answer.
TEST_F(Automation_Link_Test, OnlyTheConnectionALineWentOutOnAnswersIt) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    Tick();
    auto first = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    ASSERT_EQ(link->Send_Line("A", false), Send_Result::Sent); // on the first
    ASSERT_EQ(Received(*first, 1), "A");
    auto second = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 2; }));
    const struct {
        QTcpSocket* writer; // nullptr: the line B goes out
        char byte;
        int answer; // -1: none
    } steps[] = {
        {second.get(), '\x06', -1},   // not the line's connection
        {first.get(), '\x15', 0x15},  // the line's own answer
        {nullptr, 0, -1},             // B, on the newest: the second
        {first.get(), '\x06', -1},    // A's connection no longer answers
        {second.get(), '\x06', 0x06}, // B's answer
    };
    int step = 0;
    for (const auto& s : steps) {
        state.Out_Answer.store(0);
        state.Out_Answer_Event.Reset_Event();
        if (s.writer == nullptr) {
            ASSERT_EQ(link->Send_Line("B", false), Send_Result::Sent);
            ASSERT_EQ(Received(*second, 1), "B");
        } else {
            s.writer->write(&s.byte, 1);
            s.writer->flush();
            // A byte is taken or dropped when its read handler runs; one that must not answer
            // is given a while to show that it does not.
            const bool read = Process_Events_Until([&] {
                link->Wait_For_Answer_Bytes(std::chrono::milliseconds{1});
                return state.Out_Answer_Event.Is_Set();
            }, s.answer >= 0 ? 5000 : 300);
            EXPECT_EQ(read, s.answer >= 0) << "step " << step;
        }
        EXPECT_EQ(state.Out_Answer.load(), s.answer >= 0 ? s.answer : 0) << "step " << step;
        ++step;
    }
}

// Each case once with the software connected to the link's server port, once with the link's
// client connected to the software.
struct Link_Mode_Test : Link_Fixture, testing::WithParamInterface<bool> {
    QTcpServer software;
    std::unique_ptr<QTcpSocket> peer;

    void SetUp() override {
        Link_Fixture::SetUp();
        ASSERT_TRUE(software.listen(QHostAddress::LocalHost, Free_Port()));
        peer = Connected_Peer(*this, GetParam(), software);
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override {
        peer.reset();
        Link_Fixture::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Server_And_Client, Link_Mode_Test, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& mode) {
                             return std::string(mode.param ? "Server" : "Client");
                         });

// Bytes that reached the link before a line (a late answer, a second answer byte) are dropped
// by the discard ahead of the line, wherever they wait: so the first byte after the line is
// its answer, whether the line goes to a server's client or on the client socket.
TEST_P(Link_Mode_Test, BytesBeforeALineAreDroppedAndItsOwnAnswerCounts) {
    ASSERT_EQ(link->Send_Line("A", false), Send_Result::Sent);
    ASSERT_EQ(Received(*peer, 1), "A");
    // A's answer comes late, and twice; the link's thread is busy meanwhile, so the bytes
    // wait in the kernel.
    peer->write("\x06\x06", 2);
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    state.Out_Answer.store(0);
    state.Out_Answer_Event.Reset_Event();
    link->Discard_Pending();
    ASSERT_EQ(link->Send_Line("B", false), Send_Result::Sent);
    ASSERT_EQ(Received(*peer, 1), "B");
    peer->write("\x15", 1);
    ASSERT_TRUE(Process_Events_Until([&] {
        link->Wait_For_Answer_Bytes(std::chrono::milliseconds{1});
        return state.Out_Answer_Event.Is_Set();
    }));
    EXPECT_EQ(state.Out_Answer.load(), MLR2_Nak);
}

// The link's own short answer waits that run out are no error: nothing is logged, nothing
// beeps, and the client link is not held back.
TEST_P(Link_Mode_Test, AnswerWaitThatRunsOutLogsNothingAndDoesNotPause) {
    Tick();
    const size_t before = Log().size();
    const int beeps_before = beeps;
    ASSERT_EQ(link->Send_Line("unanswered", false), Send_Result::Sent);
    for (int n = 0; n < 20; ++n)
        EXPECT_TRUE(link->Wait_For_Answer_Bytes(std::chrono::milliseconds{1}));
    QCoreApplication::processEvents();
    EXPECT_EQ(Log_From(before), Lines{});
    EXPECT_EQ(beeps, beeps_before);
    EXPECT_EQ(link->Out_Wait_Ticks, 0u);
    EXPECT_NE(state.Out_Link_State.load() & Link_Open, 0u);
}

// An unanswered line's connection is closed, so that its late answer can only go nowhere; in
// client mode the next tick connects again.
TEST_P(Link_Mode_Test, UnansweredLineDropsItsConnection) {
    Tick();
    link->Drop_Unanswered(); // no line yet: nothing to drop
    EXPECT_NE(state.Out_Link_State.load(), 0u);
    ASSERT_EQ(link->Send_Line("A", false), Send_Result::Sent);
    link->Drop_Unanswered();
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_TRUE(Closed_By_Peer(*peer));
    EXPECT_EQ(link->Server_Connections(), 0);
    if (!GetParam()) {
        Tick();
        EXPECT_TRUE(Process_Events_Until([&] { return software.hasPendingConnections(); }));
    }
}

TEST_F(Automation_Link_Test, ClosingLogsOnceAndClosesEverything) {
    state.Settings.Mon_Port_Open = 1;
    state.Settings.Mon_Server = 1;
    form->Refresh_Mon_OutExecute();
    Tick();
    auto client = Connect_Client(mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    Tick();
    ASSERT_EQ(state.Out_Link_State.load(), uint32_t{Link_Open});
    const size_t before = Log().size();

    form->CheckBox_Mon_Port_Open_TCP->click(); // unchecks
    EXPECT_EQ(state.Settings.Mon_Port_Open, 0);
    EXPECT_EQ(link->Timer_Out->interval(), 500) << "the next tick comes within half a second";
    Tick();
    EXPECT_EQ(link->Timer_Out->interval(), 1000);
    EXPECT_EQ(Log_From(before),
              (Lines{{"Automation software port " + Port_Text() + " closed.", false}}));
    EXPECT_EQ(Status(), "Automation software port closed.");
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
    EXPECT_FALSE(link->ServerSocket_Out->isListening());
    EXPECT_TRUE(Closed_By_Peer(*client));
    Tick();
    EXPECT_EQ(Log().size(), before + 1) << "nothing more to close";
}

// ---- Serial branch, on a pseudo-terminal linked as a COM name in the data folder.

struct Serial_Link_Test : Link_Fixture {
    Pty_Pair pty;

    void Link_Com(const char* name, const std::string& target) {
        const auto links = std::filesystem::path(state.Data_Folder) / "dosdevices";
        std::filesystem::create_directories(links);
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::create_symlink(target, links / lower);
    }

    void SetUp() override {
        Link_Fixture::SetUp();
        Link_Com("COM7", pty.Path());
        state.Settings.Mon_Port_Open = 2;
        state.Settings.COM_Baud = 19200;
        form->Refresh_Mon_OutExecute();
    }
};

TEST_F(Serial_Link_Test, OpensTheComDeviceAndSendsThroughIt) {
    Put_Text(state.Settings.COM_Nr, "COM7");
    Tick();
    EXPECT_EQ(Log(), (Lines{{"Automation software port COM7 is open.", false}}));
    EXPECT_EQ(state.Out_Link_State.load(), uint32_t{Link_Open});
    ASSERT_TRUE(port.Is_Open());
    EXPECT_EQ(port.Device_Control(), (Line_Settings{19200, 8, 0, 0}));
    Tick();
    EXPECT_EQ(Status(), "Automation software port COM7 is open.");
    EXPECT_EQ(Log().size(), 1u);

    state.Settings.Mon_Port_Open = 0;
    Tick();
    EXPECT_EQ(Log_From(1), (Lines{{"Automation software port COM7 closed.", false}}));
    EXPECT_FALSE(port.Is_Open());
    EXPECT_EQ(state.Out_Link_State.load(), 0u);
}

TEST_F(Serial_Link_Test, PortThatCannotBeOpenedShowsWhyAndClosesTheLink) {
    std::ofstream(state.Data_Folder + "not-a-terminal") << "x";
    Link_Com("COM8", state.Data_Folder + "not-a-terminal");
    Link_Com("COM9", state.Data_Folder + "missing");
    Serial_Port holder;
    holder.Set_Port_Name(pty.Path());
    holder.Open();
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"COM7", "Error opening COM7. Port already in use?"}, // held by another user
        {"COM9", "Error opening COM9. Port already in use?"}, // no device
        {"COM8", "COM port error"},                           // no terminal
    };
    for (const auto& c : cases) {
        Put_Text(state.Settings.COM_Nr, c.name);
        state.Settings.Mon_Port_Open = 2;
        form->Refresh_Mon_OutExecute();
        ASSERT_TRUE(form->CheckBox_Mon_Port_Open_Serial->isChecked());
        dialogs.clear();
        const int beeps_before = beeps;
        Tick();
        ASSERT_EQ(dialogs.size(), 1u) << c.name;
        EXPECT_EQ(dialogs[0].Text.toStdString(), c.message);
        EXPECT_EQ(beeps, beeps_before + 1);
        EXPECT_EQ(state.Settings.Mon_Port_Open, 0);
        EXPECT_FALSE(form->CheckBox_Mon_Port_Open_Serial->isChecked());
        EXPECT_TRUE(form->CheckBox_Mon_Port_Open_TCP->isEnabled());
        EXPECT_FALSE(port.Is_Open());
        EXPECT_EQ(state.Out_Link_State.load(), 0u);
    }
    EXPECT_TRUE(Log().empty());
}

// ---- The link's sound: "notify.wav" in the current directory, through a player on PATH.

struct Notify_Sound_Test : Link_Fixture {
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::path old_directory = std::filesystem::current_path();
    std::string played = folder.File("played");

    void SetUp() override {
        Link_Fixture::SetUp();
        // A stand-in player that notes what it was asked to play.
        const std::string player = folder.File("aplay");
        std::ofstream(player) << "#!/bin/sh\necho \"$@\" > '" << played << ".part' && mv '"
                              << played << ".part' '" << played << "'\n";
        std::filesystem::permissions(player, std::filesystem::perms::owner_all);
        setenv("PATH", (folder.Path() + ":" + old_path).c_str(), 1);
        std::filesystem::current_path(folder.Path());
    }
    void TearDown() override {
        std::filesystem::current_path(old_directory);
        setenv("PATH", old_path.c_str(), 1);
        Link_Fixture::TearDown();
    }

    // Connects the client socket to a listening peer.
    void Connect() {
        QTcpServer software;
        ASSERT_TRUE(software.listen(QHostAddress::LocalHost, mon_port));
        state.Settings.Mon_Port_Open = 1;
        state.Settings.Mon_Server = 0;
        Tick();
        ASSERT_TRUE(Process_Events_Until(
            [&] { return link->ClientSocket_Out->state() == QAbstractSocket::ConnectedState; }));
    }

    bool Played() const {
        return Process_Events_Until([&] { return std::filesystem::exists(played); }, 5000);
    }
};

TEST_F(Notify_Sound_Test, ConnectingPlaysTheFileInTheCurrentDirectory) {
    std::ofstream(folder.File("notify.wav")) << "RIFF";
    Connect();
    ASSERT_TRUE(Played());
    std::string argument;
    std::getline(std::ifstream(played), argument);
    EXPECT_EQ(argument, folder.File("notify.wav"));
}
