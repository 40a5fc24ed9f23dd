// dc09-send and dc09-load as programs: their exit codes against the real receiver and against
// a peer on 127.0.0.1 that answers wrongly or not at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/receiver/receiver_process.h"

using namespace receiver_test;

namespace {

struct Run_Result {
    int Code = -1;
    std::string Out;
};

// Runs a tool from the build's bin folder; its standard output and exit code.
Run_Result Run_Tool(const std::string& tool, const std::string& arguments) {
    const std::string command = Bin_Dir() + "/" + tool + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Run_Result result;
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.Out.append(chunk, n);
    const int status = pclose(pipe);
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A peer that takes one connection, reads one frame and answers it with the given bytes
// (nothing when empty), then keeps the connection until the tool closes it.
class Scripted_Peer {
  public:
    explicit Scripted_Peer(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 1);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Scripted_Peer() {
        thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }

  private:
    void Serve() {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) return;
        const int connection = accept(fd_, nullptr, nullptr);
        char frame[512];
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 10000) > 0 && recv(connection, frame, sizeof frame, 0) > 0 &&
            !answer_.empty())
            send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        // Until the tool has its answer or has given up waiting.
        readable = {connection, POLLIN, 0};
        poll(&readable, 1, 10000);
        close(connection);
    }

    std::string answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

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
}

TEST(Dc09_Tools, AgainstTheReceiver) {
    Receiver_Process receiver;
    ASSERT_EQ(receiver.Set({"DC9_AES_Mode=2", "DC9_Encoding_Key=hex:" + std::string(48, '3')}), 0);
    ASSERT_TRUE(receiver.Start());
    const std::string port = " --port " + std::to_string(receiver.Port());
    const std::string key = " --aes 192 --key-hex " + std::string(48, '3');

    Run_Result run = Run_Tool("dc09-send", "--event 1130 --timestamp --quality 50" + key + port);
    EXPECT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find("deciphered: "), std::string::npos) << run.Out;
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
}

} // namespace
