// The real program, started with its data and runtime folders in a temporary folder and no
// display.
#include <cctype>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/core/log_text.h"
#include "tests/support/morvel_process.h"

namespace {

using namespace std::chrono_literals;

struct End_To_End : ::testing::Test {
    Morvel_Process morvel;

    // Starts the receiver and waits until it holds the instance lock.
    bool Start_Receiver(const std::vector<std::string>& arguments) {
        return morvel.Start(arguments) &&
               Wait_Until([&] { return !morvel.Running() || Holds_A_Flock(morvel.Pid()); }, 30s) &&
               morvel.Running();
    }

    // Read from the kernel's lock table, so that looking never takes the lock itself.
    static bool Holds_A_Flock(pid_t pid) {
        std::ifstream locks("/proc/locks");
        const std::string holder = " " + std::to_string(pid) + " ";
        for (std::string line; std::getline(locks, line);)
            if (line.find("FLOCK") != std::string::npos && line.find(holder) != std::string::npos)
                return true;
        return false;
    }

    std::string Log_File() const {
        for (const auto& entry : std::filesystem::directory_iterator(morvel.Data_Folder()))
            if (entry.path().extension() == ".log") return entry.path().string();
        return {};
    }
};

mode_t Mode_Of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

TEST_F(End_To_End, FirstHeadlessStartAndSignalShutdown) {
    const struct {
        std::vector<std::string> arguments;
        int signal;
    } cases[] = {{{"--headless"}, SIGTERM}, {{}, SIGINT}}; // no display: headless by itself
    const std::string data = morvel.Data_Folder();
    for (const auto& c : cases) {
        std::filesystem::remove_all(morvel.Data_Home());
        ASSERT_TRUE(Start_Receiver(c.arguments)) << morvel.Error_Output();
        ASSERT_EQ(morvel.Stop(c.signal), 0) << "ended in order by the signal";
        const std::string out = morvel.Standard_Output();
        EXPECT_NE(out.find("  Program closed\n"), std::string::npos) << out;

        EXPECT_EQ(Mode_Of(data), 0700u);
        EXPECT_EQ(Mode_Of(data + "tavrel.cfg"), 0600u);
        EXPECT_EQ(std::filesystem::file_size(data + "tavrel.cfg"), 256u);
        EXPECT_EQ(std::filesystem::file_size(data + "tavrel.dat"), 327684u);
        EXPECT_EQ(std::filesystem::file_size(data + "latevn.dat"), 880000u);
        const auto lines = Read_Log_Lines(Log_File());
        ASSERT_TRUE(lines && !lines->empty());
        EXPECT_TRUE(lines->back().ends_with("  Program closed")) << lines->back();
    }
}

// journald takes a line's priority from its prefix: "<3>" (err) for a red line, "<6>" (info) for
// a black one. The log file keeps the lines as they were.
TEST_F(End_To_End, HeadlessLinesCarryTheJournalPriorityOfTheirColour) {
    ASSERT_EQ(morvel.Set({"DC9_Port_Enable=1", "DC9_Port=70000"}), 0);
    ASSERT_TRUE(morvel.Start());
    const std::string red = "Port number 70000 is out of range (0 to 65535).";
    ASSERT_TRUE(morvel.Wait_For_Line(red).has_value());
    ASSERT_EQ(morvel.Stop(), 0);
    size_t reds = 0;
    size_t blacks = 0;
    for (const std::string& line : morvel.Lines()) {
        const bool is_red = line.ends_with("  " + red);
        EXPECT_TRUE(line.starts_with(is_red ? "<3>" : "<6>")) << line;
        (is_red ? reds : blacks) += 1;
    }
    EXPECT_EQ(reds, 1u);
    EXPECT_GE(blacks, 3u); // announcement, opening the port, "Program closed"
    const auto logged = Read_Log_Lines(Log_File());
    ASSERT_TRUE(logged && !logged->empty());
    for (const std::string& line : *logged)
        EXPECT_TRUE(std::isdigit(line[0])) << line;
}

TEST_F(End_To_End, SecondCopyIsRefusedAndTheFirstRunsOn) {
    ASSERT_TRUE(Start_Receiver({"--headless"})) << morvel.Error_Output();

    const Run_Result second = morvel.Run({"--headless"});
    EXPECT_EQ(second.Code, 0);
    EXPECT_NE(second.Err.find("SIA-IP Receiver is already running?"), std::string::npos)
        << second.Err;
    EXPECT_TRUE(morvel.Running());

    const Run_Result set = morvel.Run({"--set", "DC9_Port=1"});
    EXPECT_EQ(set.Code, 1) << "settings are not written under a running receiver";
    EXPECT_NE(set.Err.find("running"), std::string::npos);

    EXPECT_EQ(morvel.Stop(), 0);
}

TEST_F(End_To_End, SetAndShowSettings) {
    const std::string data = morvel.Data_Folder();
    const Run_Result refused = morvel.Run({"--set", "DC9_Port_Enable=1", "Nope=1"});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_NE(refused.Err.find("Nope"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(data + "tavrel.cfg"));
    EXPECT_EQ(morvel.Run({"--set", "Test_Rec_Nr=x"}).Code, 2);
    EXPECT_EQ(morvel.Run({"--bogus"}).Code, 2);

    const Run_Result set = morvel.Run({"--set", "DC9_Port_Enable=1", "Test_Rec_Nr=300",
                                       "Out_IP=10.0.0.9", "DC9_Encoding_Key=hex:a1b2"});
    ASSERT_EQ(set.Code, 0) << set.Err;
    EXPECT_EQ(Mode_Of(data + "tavrel.cfg"), 0600u);
    const Run_Result shown = morvel.Run({"--show-settings"});
    ASSERT_EQ(shown.Code, 0);
    for (const char* line : {"DC9_Port_Enable=1\n", "Test_Rec_Nr=44\n", "Out_IP=10.0.0.9\n",
                             "DC9_Port=7777\n", "DC9_Encoding_Key=hex:a1b20000"})
        EXPECT_NE(shown.Out.find(line), std::string::npos) << line;

    const Run_Result help = morvel.Run({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("Usage: morvel"), std::string::npos);
}
