// dc09-send and dc09-load as programs: their exit codes against the real receiver and against
// a peer on 127.0.0.1 that answers wrongly or not at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/morvel_process.h"
#include "tests/support/tcp_peer.h"
#include "tools/common/dc09_frame.h"

namespace {

using namespace std::chrono_literals;

// Runs a tool from the build's bin folder with the arguments (separated by spaces); its exit
// code and its standard output and error.
Run_Result Run_Tool(const std::string& tool, const std::string& arguments) {
    std::istringstream words(arguments);
    std::vector<std::string> argv;
    for (std::string word; words >> word;)
        argv.push_back(word);
    Process_Setup setup;
    setup.Errors_To_Output = true;
    return Run_Program(Bin(tool), argv, setup);
}

// A peer that takes one connection, reads one frame and answers it with the given bytes
// (nothing when empty), then keeps the connection until the tool closes it.
class Scripted_Peer {
  public:
    explicit Scripted_Peer(std::string answer)
        : answer_(std::move(answer)), thread_([this] { Serve(); }) {}
    ~Scripted_Peer() { thread_.join(); }
    uint16_t Port() const { return listener_.Port(); }

  private:
    void Serve() {
        Tcp_Connection connection = listener_.Accept(10s);
        if (connection.Read_Some(10s) && !answer_.empty()) connection.Send(answer_);
        // Until the tool has its answer or has given up waiting.
        connection.Closed_By_Peer(10s);
    }

    Tcp_Listener listener_;
    std::string answer_;
    std::thread thread_;
};

// A receiver under back-pressure: the first frame goes unanswered, the copy sent again on the
// same connection is dropped with the connection, and the copy on a new connection is
// acknowledged. Every copy must be the first frame byte for byte.
class Back_Pressure_Peer {
  public:
    Back_Pressure_Peer() : thread_([this] { Serve(); }) {}
    ~Back_Pressure_Peer() { thread_.join(); }
    uint16_t Port() const { return listener_.Port(); }
    // The frames read, in order.
    const std::vector<std::string>& Frames() const { return frames_; }

  private:
    void Serve() {
        Tcp_Connection first = listener_.Accept(10s);
        for (int copy = 0; copy < 2; ++copy)
            if (auto frame = first.Read_Until('\r', 10s)) frames_.push_back(*frame);
        first.Close();
        Tcp_Connection second = listener_.Accept(10s);
        if (auto frame = second.Read_Until('\r', 10s)) frames_.push_back(*frame);
        // Connection 0 of dc09-load sends as account 1234 + "0000", its first frame as 0000.
        second.Send(Wrap_DC9_Message("\"ACK\"0000R1L1#12340000[]"));
        second.Closed_By_Peer(10s);
    }

    Tcp_Listener listener_;
    std::vector<std::string> frames_;
    std::thread thread_;
};

// dc09-load with one connection sending one event to the peer, which loses the first copies:
// every copy it read is the first frame byte for byte, the frame is acknowledged in the end and
// the retries are reported as said.
template <class Peer>
void Expect_Sent_Again_Until_Acknowledged(const std::string& options, size_t copies,
                                          const std::string& retries) {
    std::string out;
    {
        Peer peer;
        const Run_Result run = Run_Tool("dc09-load", options + " --connections 1 --frames 1 "
                                                               "--event 1130 --port " +
                                                         std::to_string(peer.Port()));
        EXPECT_EQ(run.Code, 0) << run.Out;
        out = run.Out;
        ASSERT_EQ(peer.Frames().size(), copies) << out;
        EXPECT_NE(peer.Frames()[0].find("\"ADM-CID\"0000"), std::string::npos) << peer.Frames()[0];
        for (const std::string& copy : peer.Frames())
            EXPECT_EQ(copy, peer.Frames()[0]);
    }
    EXPECT_NE(out.find("1 sent, 1 acknowledged, 0 refused (NAK/DUH), 0 without answer"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(retries), std::string::npos) << out;
}

TEST(Dc09_Load, FrameWithoutAnswerIsSentAgainUntilAcknowledged) {
    Expect_Sent_Again_Until_Acknowledged<Back_Pressure_Peer>(
        "--timeout 300", 3, "retries: 2 frames sent again, 1 new connections for them, 0 of which "
                            "failed");
}

// A receiver slow to answer: the panel sends its first frame again before the answer comes, and
// the receiver answers both copies (the copy as a repeat), the second answer reaching the panel
// after it has sent its next frame; that frame is answered in turn. Copies of the first frame
// sent meanwhile go unanswered.
class Slow_Answer_Peer {
  public:
    Slow_Answer_Peer() : thread_([this] { Serve(); }) {}
    ~Slow_Answer_Peer() { thread_.join(); }
    uint16_t Port() const { return listener_.Port(); }

  private:
    void Serve() {
        Tcp_Connection connection = listener_.Accept(10s);
        for (int copy = 0; copy < 2; ++copy)
            if (!connection.Read_Until('\r', 10s)) return;
        // Connection 0 of dc09-load sends as account 1234 + "0000", its frames from 0000 on.
        const std::string first = Wrap_DC9_Message("\"ACK\"0000R1L1#12340000[]");
        connection.Send(first + first);
        while (const std::optional<std::string> frame = connection.Read_Until('\r', 10s)) {
            if (frame->find("\"ADM-CID\"0001") == std::string::npos) continue;
            connection.Send(Wrap_DC9_Message("\"ACK\"0001R1L1#12340000[]"));
            break;
        }
        connection.Closed_By_Peer(10s);
    }

    Tcp_Listener listener_;
    std::thread thread_;
};

// The second answer to the first frame is passed over, not taken for the next frame's: each
// frame is counted acknowledged by its own answer, and none is broken.
TEST(Dc09_Load, LateAnswerToACopyIsPassedOverAndTheNextFrameWaitsForItsOwn) {
    Slow_Answer_Peer peer;
    const Run_Result run = Run_Tool("dc09-load", "--connections 1 --frames 2 --event 1130 "
                                                 "--timeout 300 --port " +
                                                     std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("2 sent, 2 acknowledged, 0 refused (NAK/DUH), 0 without answer, 0 "
                           "broken answers"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("1 late answers passed over"), std::string::npos) << run.Out;
}

// A receiver over UDP whose answer to the first datagram was lost: it drops the first datagram
// and acknowledges the copy sent again. Every copy must be the first datagram byte for byte.
class Lossy_Datagram_Peer {
  public:
    Lossy_Datagram_Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Lossy_Datagram_Peer() {
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }
    // The datagrams read, in order.
    const std::vector<std::string>& Frames() const { return datagrams_; }

  private:
    void Serve() {
        for (int copy = 0; copy < 2; ++copy) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) return;
            char bytes[2048];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(fd_, bytes, sizeof bytes, 0,
                                           reinterpret_cast<sockaddr*>(&from), &size);
            if (got <= 0) return;
            datagrams_.emplace_back(bytes, size_t(got));
            if (copy == 0) continue; // lost
            const std::string answer = Wrap_DC9_Message("\"ACK\"0000R1L1#12340000[]");
            ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     size);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<std::string> datagrams_;
    std::thread thread_;
};

TEST(Dc09_Load, UnansweredDatagramIsSentAgain) {
    Expect_Sent_Again_Until_Acknowledged<Lossy_Datagram_Peer>("--udp", 2,
                                                              "retries: 1 datagrams sent again");
}

TEST(Dc09_Load, NoRetriesLeftCountsTheFrameWithoutAnswer) {
    Scripted_Peer peer("");
    const Run_Result run = Run_Tool("dc09-load", "--connections 1 --frames 1 --timeout 300 "
                                                 "--retries 0 --port " +
                                                     std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_NE(run.Out.find("1 sent, 0 acknowledged, 0 refused (NAK/DUH), 1 without answer"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("retries: 0 frames sent again"), std::string::npos) << run.Out;
}

TEST(Dc09_Send, BrokenAnswerFails) {
    Scripted_Peer peer("\nD2780014\"ACK\"0001R1L1#1234[]\r"); // CRC one off
    const Run_Result run = Run_Tool("dc09-send", "--port " + std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_NE(run.Out.find("BROKEN"), std::string::npos) << run.Out;
}

TEST(Dc09_Send, MissingAnswerFails) {
    Scripted_Peer peer("");
    const Run_Result run =
        Run_Tool("dc09-send", "--timeout 300 --port " + std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_NE(run.Out.find("no answer within 300 ms"), std::string::npos) << run.Out;
}

TEST(Dc09_Send, AnswerEchoingAnotherFrameFails) {
    Scripted_Peer peer("\nD6730014\"ACK\"0002R1L1#1234[]\r"); // sequence 0002 for frame 0001
    const Run_Result run = Run_Tool("dc09-send", "--port " + std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
}

TEST(Dc09_Send, JoinedFramesWithOneAnswerMissingFail) {
    Scripted_Peer peer("\nD2770014\"ACK\"0001R1L1#1234[]\r");
    const Run_Result run =
        Run_Tool("dc09-send", "--together 2 --timeout 300 --port " + std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_NE(run.Out.find("to frame 0001"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("2 sent, 1 answered, 1 missing"), std::string::npos) << run.Out;
}

TEST(Dc09_Send, AnswerToNoFrameOfTheWriteFails) {
    Scripted_Peer peer("\nD2770014\"ACK\"0001R1L1#1234[]\r");
    const Run_Result run = Run_Tool("dc09-send", "--together 2 --sequence 5 --timeout 300 --port " +
                                                     std::to_string(peer.Port()));
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_NE(run.Out.find("BROKEN: answer carries sequence 0001, which no frame"),
              std::string::npos)
        << run.Out;
}

TEST(Dc09_Send, NoReceiverIsItsOwnExitCode) {
    EXPECT_EQ(Run_Tool("dc09-send", "--timeout 2000 --port " + std::to_string(Free_Port())).Code,
              3);
}

TEST(Dc09_Send, WrongCommandLine) {
    EXPECT_EQ(Run_Tool("dc09-send", "--aes 100").Code, 2);
    EXPECT_EQ(Run_Tool("dc09-load", "--connections 0").Code, 2);
    const Run_Result help = Run_Tool("dc09-send", "--help");
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("--key-hex HEX"), std::string::npos);
    EXPECT_NE(help.Out.find("--sia DATA"), std::string::npos);
}

TEST(Dc09_Tools, AgainstTheReceiver) {
    Morvel_Process receiver;
    ASSERT_EQ(
        receiver.Set_Receiver({"DC9_AES_Mode=2", "DC9_Encoding_Key=hex:" + std::string(48, '3')}),
        0);
    ASSERT_TRUE(receiver.Start_Receiver());
    const std::string port = " --port " + std::to_string(receiver.Receiver_Port());
    const std::string key = " --aes 192 --key-hex " + std::string(48, '3');

    Run_Result run = Run_Tool("dc09-send", "--event 1130 --timestamp --quality 50" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("deciphered: "), std::string::npos) << run.Out;
    // Encrypted frames carry the sending time by default; one recorded earlier, or one without
    // its time, is answered "NAK" with the receiver's.
    run = Run_Tool("dc09-send", "--event 1130 --expect *ACK" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--event 1130 --time -41 --expect NAK" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--no-timestamp --expect NAK" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--expect DUH" + port); // clear while encryption is on
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--expect ACK" + port);
    EXPECT_EQ(run.Code, 1) << run.Out;
    run = Run_Tool("dc09-send", "--raw hello --expect none --timeout 500" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;

    run = Run_Tool("dc09-load", "--connections 5 --frames 20" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("100 sent, 100 acknowledged, 0 refused"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("5 held at the end"), std::string::npos) << run.Out;
    run = Run_Tool("dc09-load", "--connections 2 --frames 3" + port); // clear: refused
    EXPECT_EQ(run.Code, 1) << run.Out;

    // SIA events, one frame of two and load frames of one.
    run = Run_Tool("dc09-send", "--sia Nri1/BA15/BA16" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("\"*SIA-DCS\""), std::string::npos) << run.Out;
    run = Run_Tool("dc09-send", "--sia Nri1/BA15 --expect DUH" + port); // clear: refused
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-load", "--connections 2 --frames 5 --sia NBA1" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("10 sent, 10 acknowledged, 0 refused"), std::string::npos) << run.Out;
}

// Both tools over UDP: each frame one datagram, each answer given to its frame; junk is not
// answered.
TEST(Dc09_Tools, UdpAgainstTheReceiver) {
    Morvel_Process receiver;
    ASSERT_EQ(receiver.Set_Receiver({}), 0);
    ASSERT_TRUE(receiver.Start_Receiver());
    const std::string port = " --udp --port " + std::to_string(receiver.Receiver_Port());

    Run_Result run = Run_Tool("dc09-send", "--event 1130 --expect ACK" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--together 3 --event 1130" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("3 frames, one datagram each"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("3 sent, 3 answered, 0 missing, 0 broken"), std::string::npos)
        << run.Out;
    run = Run_Tool("dc09-send", "--raw hello --expect none --timeout 500" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    run = Run_Tool("dc09-send", "--expect closed" + port);
    EXPECT_EQ(run.Code, 2) << run.Out;

    run = Run_Tool("dc09-load", "--connections 5 --frames 20" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("100 sent, 100 acknowledged, 0 refused"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("5 held at the end"), std::string::npos) << run.Out;
}

// Frames in pieces and frames together, each answer given to its frame.
TEST(Dc09_Tools, SplitAndJoinedFramesAgainstTheReceiver) {
    Morvel_Process receiver;
    ASSERT_EQ(receiver.Set_Receiver({}), 0);
    ASSERT_TRUE(receiver.Start_Receiver());
    const std::string port = " --port " + std::to_string(receiver.Receiver_Port());

    Run_Result run = Run_Tool("dc09-send", "--split 20 --split-pause 100 --expect ACK" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("cut after 20 bytes, the rest 100 ms later"), std::string::npos)
        << run.Out;

    run = Run_Tool("dc09-send", "--together 3 --count 6 --event 1130 --split 70" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    size_t at = 0;
    for (const char* frame : {"0001", "0002", "0003", "0004", "0005", "0006"}) {
        at = run.Out.find(std::string("to frame ") + frame, at);
        EXPECT_NE(at, std::string::npos) << "frame " << frame << " in order: " << run.Out;
    }
    EXPECT_NE(run.Out.find("6 sent, 6 answered, 0 missing, 0 broken"), std::string::npos)
        << run.Out;

    run = Run_Tool("dc09-load", "--connections 3 --frames 5 --split 12 --split-pause 20" + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("15 sent, 15 acknowledged, 0 refused"), std::string::npos) << run.Out;
}

// Frames with a binary CRC or a CRC and length over the CR, whole, in pieces and together, and
// a captured frame whose CRC bytes are a CR and a LF followed by zero bytes: each answered "ACK"
// in its own form, which dc09-send checks.
TEST(Dc09_Tools, FrameFormsAgainstTheReceiver) {
    Morvel_Process receiver;
    ASSERT_EQ(receiver.Set_Receiver({}), 0);
    ASSERT_TRUE(receiver.Start_Receiver());
    const std::string port = " --port " + std::to_string(receiver.Receiver_Port());

    for (const char* form : {" --binary-crc", " --crc-with-cr", " --binary-crc --crc-with-cr"}) {
        for (const char* delivery : {"", " --split 3 --split-pause 20", " --together 3"}) {
            const Run_Result run = Run_Tool("dc09-send", std::string("--event 1130 --expect ACK") +
                                                             form + delivery + port);
            EXPECT_EQ(run.Code, 0) << form << delivery << ": " << run.Out;
        }
    }
    // LF, CRC 0x0D0A as bytes, "0015", the link test of account 2E6F, CR and three zero bytes.
    const Run_Result run = Run_Tool(
        "dc09-send", "--raw-hex 0A0D0A30303135224E554C4C223030303152314C3123324536465B5D0D000000"
                     " --account 2E6F --expect ACK" +
                         port);
    EXPECT_EQ(run.Code, 0) << run.Out;
}

} // namespace
