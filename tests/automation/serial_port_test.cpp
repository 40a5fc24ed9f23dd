#include "automation/core/serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

#include "tests/automation/pty_pair.h"
#include "tests/automation/tty_speed.h"

namespace {

// Runs call and returns what it raised; Kind -1 when it raised nothing.
ECommError Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const ECommError& e) {
        return e;
    }
    return ECommError{-1, 0};
}

termios Tty_State(int fd) {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

} // namespace

TEST(Serial_Port, StartsClosedAtNineSixHundredEightNoneOne) {
    Serial_Port port;
    EXPECT_FALSE(port.Is_Open());
    EXPECT_EQ(port.Port_Name(), "/dev/ttyS0");
    EXPECT_EQ(port.Device_Control(), (Line_Settings{9600, 8, 0, 0}));
}

TEST(Serial_Port, WriteTextSendsTheBytesWithoutTheZero) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    port.Write_Text("abc");
    port.Write_Text("d");
    // A zero after "abc" would arrive before the 0x64.
    EXPECT_EQ(pty.Receive(4), (std::vector<uint8_t>{0x61, 0x62, 0x63, 0x64}));
}

TEST(Serial_Port, OpensRawEightNoneOneWithoutFlowControl) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    const termios t = Tty_State(pty.Slave());
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(Tty_Output_Speed(pty.Slave()), 9600u);
    // Line ends go out untranslated.
    port.Write_Text("\n\r");
    EXPECT_EQ(pty.Receive(2), (std::vector<uint8_t>{0x0A, 0x0D}));
}

TEST(Serial_Port, BytesWaitingCountsAndReadByteTakesThemInOrder) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    EXPECT_EQ(port.Bytes_Waiting(), 0u);
    // Carriage return, interrupt, XON, line feed, acknowledge: none of them is interpreted.
    const std::vector<uint8_t> sent{0x0D, 0x03, 0x11, 0x0A, 0x06};
    pty.Send(sent);
    ASSERT_EQ(Wait_Bytes_Waiting(port, 5), 5u);
    std::vector<uint8_t> read;
    for (size_t i = 0; i < sent.size(); ++i)
        read.push_back(port.Read_Byte());
    EXPECT_EQ(read, sent);
    EXPECT_EQ(port.Bytes_Waiting(), 0u);
}

TEST(Serial_Port, ReadByteWithNothingToReadGivesZero) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    EXPECT_EQ(port.Read_Byte(), 0);
}

TEST(Serial_Port, OpenDropsBytesReceivedBeforeIt) {
    Pty_Pair pty;
    // The test's own descriptor keeps the slave's input while no port is open.
    pty.Send({0x06});
    Serial_Port port;
    Open_On(port, pty);
    EXPECT_EQ(port.Bytes_Waiting(), 0u);
}

TEST(Serial_Port, OpenTwiceOpensOnceAndCloseTwiceDoesNothing) {
    Pty_Pair pty;
    Serial_Port port, other;
    other.Set_Port_Name(pty.Path());
    Open_On(port, pty);
    port.Open();
    EXPECT_TRUE(port.Is_Open());
    EXPECT_EQ(Raised([&] { other.Open(); }).Kind, Comm_Kind::Open);
    port.Close();
    port.Close();
    EXPECT_FALSE(port.Is_Open());
    // Closing gave up the lock and the exclusive mark.
    other.Open();
    EXPECT_TRUE(other.Is_Open());
}

TEST(Serial_Port, SetPortNameWhileOpenRaisesKindSixAndKeepsTheName) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    const ECommError e = Raised([&] { port.Set_Port_Name("/dev/ttyS1"); });
    EXPECT_EQ(e.Kind, Comm_Kind::Port_Name);
    EXPECT_EQ(port.Port_Name(), pty.Path());
    port.Close();
    port.Set_Port_Name("/dev/ttyS1");
    EXPECT_EQ(port.Port_Name(), "/dev/ttyS1");
}

struct Holder_Case {
    const char* holder;
    // Takes the pair's slave; the result keeps it held until destroyed.
    std::function<std::shared_ptr<void>(const Pty_Pair&)> hold;
};

class Held_Port : public testing::TestWithParam<Holder_Case> {};

TEST_P(Held_Port, OpenRaisesKindEightBusy) {
    Pty_Pair pty;
    const std::shared_ptr<void> held = GetParam().hold(pty);
    Serial_Port port;
    port.Set_Port_Name(pty.Path());
    const ECommError e = Raised([&] { port.Open(); });
    EXPECT_EQ(e.Kind, Comm_Kind::Open);
    EXPECT_EQ(e.System_Error, uint32_t(EBUSY));
    EXPECT_FALSE(port.Is_Open());
}

INSTANTIATE_TEST_SUITE_P(
    Holders, Held_Port,
    testing::Values(Holder_Case{"AnotherOpenOfOurs",
                                [](const Pty_Pair& pty) {
                                    auto port = std::make_shared<Serial_Port>();
                                    Open_On(*port, pty);
                                    return std::shared_ptr<void>(port);
                                }},
                    Holder_Case{"AProgramMarkingItExclusive",
                                [](const Pty_Pair& pty) {
                                    EXPECT_EQ(::ioctl(pty.Slave(), TIOCEXCL), 0);
                                    return std::shared_ptr<void>();
                                }},
                    Holder_Case{"AProgramHoldingItsLock",
                                [](const Pty_Pair& pty) {
                                    const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
                                    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
                                    return std::shared_ptr<void>(nullptr,
                                                                 [fd](void*) { ::close(fd); });
                                }}),
    [](const testing::TestParamInfo<Holder_Case>& instance) { return instance.param.holder; });

struct Open_Failure {
    const char* name;
    const char* path;
    int32_t kind;
    int error;
};

class Failing_Open : public testing::TestWithParam<Open_Failure> {};

TEST_P(Failing_Open, RaisesItsKindAndStaysClosed) {
    Serial_Port port;
    port.Set_Port_Name(GetParam().path);
    const ECommError e = Raised([&] { port.Open(); });
    EXPECT_EQ(e.Kind, GetParam().kind);
    EXPECT_EQ(e.System_Error, uint32_t(GetParam().error));
    EXPECT_FALSE(port.Is_Open());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Failing_Open,
    testing::Values(Open_Failure{"Missing", "/nonexistent/ttyS0", Comm_Kind::Open, ENOENT},
                    Open_Failure{"Folder", "/", Comm_Kind::Open, EISDIR},
                    Open_Failure{"NoTerminal", "/dev/null", Comm_Kind::Get_State, ENOTTY}),
    [](const testing::TestParamInfo<Open_Failure>& instance) { return instance.param.name; });

struct Port_Call {
    const char* name;
    std::function<void(Serial_Port&)> call;
    int32_t kind;
};

class Closed_Port : public testing::TestWithParam<Port_Call> {};

TEST_P(Closed_Port, CallRaisesKindSeven) {
    Serial_Port port;
    EXPECT_EQ(Raised([&] { GetParam().call(port); }).Kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Closed_Port,
    testing::Values(
        Port_Call{"WriteText", [](Serial_Port& p) { p.Write_Text("x"); }, Comm_Kind::Not_Open},
        Port_Call{"BytesWaiting", [](Serial_Port& p) { p.Bytes_Waiting(); }, Comm_Kind::Not_Open},
        Port_Call{"ReadByte", [](Serial_Port& p) { p.Read_Byte(); }, Comm_Kind::Not_Open}),
    [](const testing::TestParamInfo<Port_Call>& instance) { return instance.param.name; });

class Baud_While_Open : public testing::TestWithParam<uint32_t> {};

TEST_P(Baud_While_Open, IsPutOnTheDeviceAtOnce) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    port.Set_Baud_Rate(GetParam());
    EXPECT_EQ(Tty_Output_Speed(pty.Slave()), GetParam());
    EXPECT_EQ(port.Device_Control().Baud_Rate, GetParam());
}

// 14400 has no classic code and goes by number.
INSTANTIATE_TEST_SUITE_P(Rates, Baud_While_Open, testing::Values(1200u, 19200u, 115200u, 14400u));

TEST(Serial_Port, BaudSetWhileClosedWaitsForTheNextOpen) {
    Pty_Pair pty;
    const uint32_t before = Tty_Output_Speed(pty.Slave());
    ASSERT_NE(before, 19200u);
    Serial_Port port;
    port.Set_Baud_Rate(19200);
    EXPECT_EQ(Tty_Output_Speed(pty.Slave()), before);
    Open_On(port, pty);
    EXPECT_EQ(Tty_Output_Speed(pty.Slave()), 19200u);
}

// A pseudo-terminal keeps only speed and stop bits of the line; the other settings' encoding
// is checked in tty_line_test.
TEST(Serial_Port, StopBitsSetWhileOpenReachTheDevice) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    port.Set_Stop_Bits(2);
    EXPECT_NE(Tty_State(pty.Slave()).c_cflag & CSTOPB, 0u);
    EXPECT_EQ(port.Device_Control().Stop_Bits, 2);
}

constexpr tcflag_t Parity_Mask = PARENB | PARODD | CMSPAR;

struct Refused_Case {
    const char* name;
    std::function<void(Serial_Port&)> set;
    int32_t kind;
};

class Refused_Setter : public testing::TestWithParam<Refused_Case> {};

TEST_P(Refused_Setter, RaisesItsKindAndKeepsTheOldLine) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    const ECommError e = Raised([&] { GetParam().set(port); });
    EXPECT_EQ(e.Kind, GetParam().kind);
    EXPECT_EQ(e.System_Error, uint32_t(EINVAL));
    EXPECT_EQ(port.Device_Control(), (Line_Settings{9600, 8, 0, 0}));
    EXPECT_EQ(Tty_State(pty.Slave()).c_cflag & (CSIZE | Parity_Mask | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(Tty_Output_Speed(pty.Slave()), 9600u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Refused_Setter,
    testing::Values(
        Refused_Case{"BaudZero", [](Serial_Port& p) { p.Set_Baud_Rate(0); }, Comm_Kind::Baud_Rate},
        Refused_Case{"FourBits", [](Serial_Port& p) { p.Set_Byte_Size(4); }, Comm_Kind::Byte_Size},
        Refused_Case{"NineBits", [](Serial_Port& p) { p.Set_Byte_Size(9); }, Comm_Kind::Byte_Size},
        Refused_Case{"ParityFive", [](Serial_Port& p) { p.Set_Parity(5); }, Comm_Kind::Parity},
        Refused_Case{"OneAndAHalfStopBits", [](Serial_Port& p) { p.Set_Stop_Bits(1); },
                     Comm_Kind::Stop_Bits}),
    [](const testing::TestParamInfo<Refused_Case>& instance) { return instance.param.name; });

TEST(Serial_Port, RefusedValueSetWhileClosedFailsTheOpen) {
    Pty_Pair pty;
    Serial_Port port;
    port.Set_Stop_Bits(1);
    port.Set_Port_Name(pty.Path());
    const ECommError e = Raised([&] { port.Open(); });
    EXPECT_EQ(e.Kind, Comm_Kind::Set_State);
    EXPECT_EQ(e.System_Error, uint32_t(EINVAL));
    EXPECT_FALSE(port.Is_Open());
    // Nothing of the failed attempt stays behind.
    port.Set_Stop_Bits(0);
    port.Open();
    EXPECT_TRUE(port.Is_Open());
}

class Hung_Up_Line : public testing::TestWithParam<Port_Call> {};

TEST_P(Hung_Up_Line, CallRaisesWithTheSystemError) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    pty.Close_Master();
    const ECommError e = Raised([&] { GetParam().call(port); });
    EXPECT_EQ(e.Kind, GetParam().kind);
    EXPECT_EQ(e.System_Error, uint32_t(EIO));
    EXPECT_TRUE(port.Is_Open());
    port.Close();
    EXPECT_FALSE(port.Is_Open());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Hung_Up_Line,
    testing::Values(
        Port_Call{"WriteText", [](Serial_Port& p) { p.Write_Text("x"); }, Comm_Kind::Write},
        Port_Call{"BytesWaiting", [](Serial_Port& p) { p.Bytes_Waiting(); }, Comm_Kind::Status}),
    [](const testing::TestParamInfo<Port_Call>& instance) { return instance.param.name; });

TEST(Serial_Port, ReadByteOnAHungUpLineGivesZero) {
    Pty_Pair pty;
    Serial_Port port;
    Open_On(port, pty);
    pty.Close_Master();
    EXPECT_EQ(port.Read_Byte(), 0);
}

// The window thread opens and closes while the dispatcher writes and the receive thread
// reads; every call either works or finds the port closed.
TEST(Serial_Port, OpenAndCloseAreSerialisedAgainstRunningCalls) {
    Pty_Pair pty;
    Serial_Port port;
    port.Set_Port_Name(pty.Path());
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    auto user = [&](const std::function<void()>& call) {
        return std::thread([&, call] {
            // Bounded, so that unread output never fills the line.
            for (int calls = 0; calls < 1000 && !done;) {
                if (!port.Is_Open()) {
                    std::this_thread::yield();
                    continue;
                }
                ++calls;
                const ECommError e = Raised(call);
                if (e.Kind != -1 && e.Kind != Comm_Kind::Not_Open) ++unexpected;
            }
        });
    };
    std::thread writer = user([&] { port.Write_Text("x"); });
    std::thread reader = user([&] {
        if (port.Bytes_Waiting() != 0) port.Read_Byte();
    });
    for (int i = 0; i < 200; ++i) {
        port.Open();
        pty.Send({0x06});
        port.Close();
    }
    done = true;
    writer.join();
    reader.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_FALSE(port.Is_Open());
}
