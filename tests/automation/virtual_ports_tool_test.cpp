// The "Virtual Serial Ports" command with the real socat: the pair it makes carries bytes both
// ways, a second command finds it, and without socat the operator is told what to install.
#include <QAction>
#include <QStandardPaths>

#include <csignal>
#include <fstream>

#include "automation/core/virtual_ports.h"
#include "tests/automation/serial_window_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Virtual_Ports : Serial_Window_Fixture {
    void TearDown() override {
        // The socat the command started runs on by design; the test ends it.
        if (const auto pair = Find_Virtual_Pair(state.Data_Folder))
            ::kill(pair->Socat_Pid, SIGTERM);
        Serial_Window_Fixture::TearDown();
    }

    bool Command_Done() const { return form->VirtualPortsTool1->isEnabled(); }

    static std::string Port_Text(const Virtual_Port& port) {
        return port.Name + " (" + port.Device.string() + ")";
    }
};

// Writes the bytes on one port and reads them on the other.
std::vector<uint8_t> Carry(Serial_Port& from, Serial_Port& to, const char* text) {
    from.Write_Text(text);
    const uint32_t n = Wait_Bytes_Waiting(to, uint32_t(std::strlen(text)));
    std::vector<uint8_t> got;
    for (uint32_t i = 0; i < n; ++i)
        got.push_back(to.Read_Byte());
    return got;
}

std::vector<uint8_t> Bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

} // namespace

TEST_F(Virtual_Ports, MenuCommandJoinsTheTwoLowestFreeNames) {
    if (QStandardPaths::findExecutable("socat").isEmpty()) GTEST_SKIP() << "socat is not installed";
    Pty_Pair taken;
    Link_Com("COM1", taken.Path());
    form->VirtualPortsTool1->trigger();
    ASSERT_TRUE(Process_Events_Until([&] { return Command_Done(); }));

    const auto pair = Find_Virtual_Pair(state.Data_Folder);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->First.Name, "COM2");
    EXPECT_EQ(pair->Second.Name, "COM3");
    EXPECT_TRUE(Logged_Line({"Virtual serial ports joined: " + Port_Text(pair->First) + " and " +
                                 Port_Text(pair->Second),
                             false}));
    // socat runs on after the program and holds none of its standard streams.
    for (int fd : {0, 1, 2})
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pair->Socat_Pid) + "/fd/" +
                                   std::to_string(fd)),
                  "/dev/null")
            << fd;
    // The list was rescanned and offers both ends.
    EXPECT_EQ(Listed(), (QStringList{"COM1", "COM2", "COM3"}));

    Serial_Port receiver_end, automation_software;
    receiver_end.Set_Port_Name(Dos_Device_Link(state.Data_Folder, "COM2"));
    receiver_end.Open();
    automation_software.Set_Port_Name(Dos_Device_Link(state.Data_Folder, "COM3"));
    automation_software.Open();
    EXPECT_EQ(Carry(receiver_end, automation_software, "1011           @    \x14"),
              Bytes("1011           @    \x14"));
    EXPECT_EQ(Carry(automation_software, receiver_end, "\x41\x06"), Bytes("\x41\x06"));

    // Asked again: the pair is found, no second one is made.
    form->VirtualPortsTool1->trigger();
    ASSERT_TRUE(Process_Events_Until([&] { return Command_Done(); }));
    EXPECT_TRUE(Logged_Line({"Virtual serial ports are already joined: " + Port_Text(pair->First) +
                                 " and " + Port_Text(pair->Second),
                             false}));
    const auto again = Find_Virtual_Pair(state.Data_Folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Socat_Pid, pair->Socat_Pid);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dos_Device_Link(state.Data_Folder, "COM4"))));
    // Both ends are in use now: the rescan leaves them out.
    EXPECT_EQ(Listed(), (QStringList{"COM1"}));
}

TEST_F(Virtual_Ports, WithoutSocatTheMessageNamesThePackageToInstall) {
    Pty_Pair com1;
    Link_Com("COM1", com1.Path());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dev.Path())); // nothing to run there
    form->VirtualPortsTool1->trigger();
    qputenv("PATH", path);

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, Program_Title);
    EXPECT_EQ(dialogs[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs[0].Text.contains("Install the package \"socat\""))
        << dialogs[0].Text.toStdString();
    EXPECT_TRUE(Command_Done());
    EXPECT_FALSE(Find_Virtual_Pair(state.Data_Folder));
    // The port list is rescanned in every case.
    EXPECT_EQ(Listed(), (QStringList{"COM1"}));
}

TEST_F(Virtual_Ports, SocatThatMakesNoLinksIsReportedInRed) {
    // A "socat" that fails at once, as one would on a refused address.
    const std::string fake = dev.Path() + "socat";
    std::ofstream(fake) << "#!/bin/sh\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dev.Path()) + ":" + path);
    form->VirtualPortsTool1->trigger();
    qputenv("PATH", path);

    EXPECT_FALSE(Command_Done()); // one pair at a time
    ASSERT_TRUE(Process_Events_Until([&] { return Command_Done(); }));
    EXPECT_TRUE(Logged_Line({"Virtual serial ports: socat did not link COM1 and COM2.", true}));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(Listed().isEmpty());
}
