#include "automation/core/virtual_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "tests/automation/pty_pair.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A data folder (its name holds characters socat's addresses give a meaning), a device root
// and a process table, all empty, removed afterwards.
class Virtual_Folders : public testing::Test {
  protected:
    Virtual_Folders() {
        fs::create_directories(Dos());
        fs::create_directories(Dev());
        fs::create_directories(Proc());
    }

    fs::path Data() const { return root_ / "Zelvan SIA-IP Receiver, (test)"; }
    fs::path Dos() const { return Data() / "dosdevices"; }
    fs::path Dev() const { return root_ / "dev"; }
    fs::path Proc() const { return root_ / "proc"; }

    void Link(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, Dos() / name);
    }
    // A process with this command line in the process table.
    void Process(int pid, const std::vector<std::string>& arguments) {
        fs::create_directories(Proc() / std::to_string(pid));
        std::ofstream cmdline(Proc() / std::to_string(pid) / "cmdline", std::ios::binary);
        for (const std::string& argument : arguments)
            cmdline << argument << '\0';
    }
    // socat's command line for a pair linked at the two COM names' dosdevices links.
    std::vector<std::string> Socat(const std::string& program, const char* first,
                                   const char* second) const {
        std::vector<std::string> arguments{program, "-d"};
        for (const std::string& argument : Socat_Arguments(Dos() / first, Dos() / second))
            arguments.push_back(argument);
        return arguments;
    }

  private:
    Temp_Folder folder_;
    fs::path root_ = folder_.Path();
};

} // namespace

TEST(Socat_Arguments, EscapeWhatSocatWouldReadAsSyntax) {
    const struct {
        const char* link;
        const char* address;
    } cases[] = {
        {"/d/Zelvan SIA-IP Receiver/dosdevices/com1",
         "pty,link=/d/Zelvan SIA-IP Receiver/dosdevices/com1,raw,echo=0"},
        {"/a,b/c:d/e!f/com2", "pty,link=/a\\,b/c\\:d/e\\!f/com2,raw,echo=0"},
        {"/q\"'/(x)[y]{z}/\\/com3",
         "pty,link=/q\\\"\\'/\\(x\\)\\[y\\]\\{z\\}/\\\\/com3,raw,echo=0"},
    };
    for (const auto& c : cases) {
        const auto arguments = Socat_Arguments(c.link, "/other");
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], c.address);
        EXPECT_EQ(arguments[1], "pty,link=/other,raw,echo=0");
    }
}

TEST_F(Virtual_Folders, LinkedTerminalIsALiveLinkToAPseudoTerminal) {
    Pty_Pair pty;
    std::ofstream(Dev() / "plain").put('x');
    Link("com1", pty.Path());
    Link("com2", Dev() / "plain");
    Link("com3", "/dev/pts/999999");
    std::ofstream(Dos() / "com4").put('x');
    EXPECT_EQ(Linked_Terminal(Dos() / "com1"), fs::path(pty.Path()));
    for (const char* name : {"com2", "com3", "com4", "com5"})
        EXPECT_FALSE(Linked_Terminal(Dos() / name)) << name;
}

TEST_F(Virtual_Folders, FreeNamesStandForNoDeviceAndNoLinkOfTheOperators) {
    Pty_Pair com2;
    std::ofstream(Dev() / "ttyS0").put('x');  // COM1: a device
    Link("com2", com2.Path());                // a live link
    Link("com3", "/dev/pts/999999");          // left behind by an ended pair: free
    Link("com4", Dev() / "ttyUSB-unplugged"); // the operator's link to a device away now
    const struct {
        size_t count;
        std::vector<std::string> names;
    } cases[] = {
        {0, {}},
        {1, {"COM3"}},
        {2, {"COM3", "COM5"}},
        {3, {"COM3", "COM5", "COM6"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Free_Com_Names(Data(), Dev(), c.count), c.names);
}

TEST_F(Virtual_Folders, NoFreeNamesWhenEveryNameIsTaken) {
    for (int n = 0; n < 64; ++n)
        Link("com" + std::to_string(n + 1), Dev());
    EXPECT_TRUE(Free_Com_Names(Data(), Dev(), 2).empty());
    fs::remove(Dos() / "com64");
    EXPECT_EQ(Free_Com_Names(Data(), Dev(), 2), std::vector<std::string>{"COM64"});
}

TEST_F(Virtual_Folders, FindsTheSocatThatJoinsTwoLinkedTerminals) {
    Pty_Pair first, second;
    Link("com1", first.Path());
    Link("com7", second.Path());
    Process(40, {"bash"});
    Process(41, Socat("/usr/bin/socat", "com1", "com7"));
    const auto pair = Find_Virtual_Pair(Data(), Proc());
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->Socat_Pid, 41);
    EXPECT_EQ(pair->First.Name, "COM1");
    EXPECT_EQ(pair->First.Device, fs::path(first.Path()));
    EXPECT_EQ(pair->Second.Name, "COM7");
    EXPECT_EQ(pair->Second.Device, fs::path(second.Path()));
    EXPECT_TRUE(Runs_Socat(41, Proc()));
    EXPECT_FALSE(Runs_Socat(40, Proc()));
    EXPECT_FALSE(Runs_Socat(42, Proc()));
}

TEST_F(Virtual_Folders, NoPairWithoutASocatJoiningTwoLiveComLinks) {
    Pty_Pair first, second;
    Link("com1", first.Path());
    Link("com2", second.Path());
    Link("com3", "/dev/pts/999999");
    fs::create_symlink(second.Path(), Dos() / "other");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"not socat",
         {"cat", "pty,link=" + (Dos() / "com1").string(), "pty,link=" + (Dos() / "com2").string()}},
        {"one end a terminal gone", Socat("socat", "com1", "com3")},
        {"one end not linked", Socat("socat", "com1", "com4")},
        {"one end no COM name", Socat("socat", "com1", "other")},
        {"one end in another folder",
         {"socat", "pty,link=" + (Dos() / "com1").string(), "pty,link=" + second.Path()}},
        {"not pty addresses",
         {"socat", "file:" + (Dos() / "com1").string(), "file:" + (Dos() / "com2").string()}},
        {"one pty only", {"socat", "pty,link=" + (Dos() / "com1").string(), "stdio"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Proc());
        Process(50, c.arguments);
        EXPECT_FALSE(Find_Virtual_Pair(Data(), Proc())) << c.name;
    }
}

// A process that ends while the table is read leaves a command line whose read fails (ESRCH; a
// folder in its place fails alike): it is passed over, as any process that is not socat.
TEST_F(Virtual_Folders, ProcessEndingWhileTheTableIsReadIsPassedOver) {
    Pty_Pair first, second;
    Link("com1", first.Path());
    Link("com2", second.Path());
    fs::create_directories(Proc() / "40" / "cmdline");
    EXPECT_FALSE(Find_Virtual_Pair(Data(), Proc()));
    EXPECT_FALSE(Runs_Socat(40, Proc()));
    Process(41, Socat("socat", "com1", "com2"));
    const auto pair = Find_Virtual_Pair(Data(), Proc());
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->Socat_Pid, 41);
}
