// The real program, started with its data and runtime folders in a temporary folder and no
// display.
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/core/log_text.h"
#include "temp_folder.h"

namespace {

struct Finished {
    int code;
    std::string out, err;
};

struct End_To_End : ::testing::Test {
    Temp_Folder root;
    std::string data = root.Path() + "data/Zelvan SIA-IP Receiver/";
    std::string runtime = root.Path() + "run";

    void SetUp() override {
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }

    QString Program() const {
        const char* bin = std::getenv("MORVEL_BIN_DIR");
        return QString::fromUtf8(bin ? bin : ".") + "/morvel";
    }

    void Prepare(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(root.Path() + "data"));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.setProgram(Program());
        process.setArguments(arguments);
    }

    Finished Run(const QStringList& arguments) const {
        QProcess process;
        Prepare(process, arguments);
        process.start();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "morvel " << arguments.join(' ').toStdString() << " did not finish";
            return {-1, {}, {}};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Starts the receiver and waits until it holds the instance lock.
    bool Start_Receiver(QProcess& process, const QStringList& arguments) const {
        Prepare(process, arguments);
        process.start();
        if (!process.waitForStarted(30000)) return false;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (Holds_A_Flock(process.processId())) return true;
            if (process.waitForFinished(20)) return false; // also the poll's pause
        }
        return false;
    }

    // Read from the kernel's lock table, so that looking never takes the lock itself.
    static bool Holds_A_Flock(qint64 pid) {
        std::ifstream locks("/proc/locks");
        const std::string holder = " " + std::to_string(pid) + " ";
        for (std::string line; std::getline(locks, line);)
            if (line.find("FLOCK") != std::string::npos && line.find(holder) != std::string::npos)
                return true;
        return false;
    }

    std::string Log_File() const {
        for (const auto& entry : std::filesystem::directory_iterator(data))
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
        QStringList arguments;
        int signal;
    } cases[] = {{{"--headless"}, SIGTERM}, {{}, SIGINT}}; // no display: headless by itself
    for (const auto& c : cases) {
        std::filesystem::remove_all(root.Path() + "data");
        QProcess receiver;
        ASSERT_TRUE(Start_Receiver(receiver, c.arguments))
            << receiver.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(receiver.processId()), c.signal);
        ASSERT_TRUE(receiver.waitForFinished(30000));
        EXPECT_EQ(receiver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(receiver.exitCode(), 0);
        const std::string out = receiver.readAllStandardOutput().toStdString();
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

TEST_F(End_To_End, SecondCopyIsRefusedAndTheFirstRunsOn) {
    QProcess first;
    ASSERT_TRUE(Start_Receiver(first, {"--headless"}))
        << first.readAllStandardError().toStdString();

    const Finished second = Run({"--headless"});
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.err.find("SIA-IP Receiver is already running?"), std::string::npos)
        << second.err;
    EXPECT_EQ(first.state(), QProcess::Running);

    const Finished set = Run({"--set", "DC9_Port=1"});
    EXPECT_EQ(set.code, 1) << "settings are not written under a running receiver";
    EXPECT_NE(set.err.find("running"), std::string::npos);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(End_To_End, SetAndShowSettings) {
    const Finished refused = Run({"--set", "DC9_Port_Enable=1", "Nope=1"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("Nope"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(data + "tavrel.cfg"));
    EXPECT_EQ(Run({"--set", "Test_Rec_Nr=x"}).code, 2);
    EXPECT_EQ(Run({"--bogus"}).code, 2);

    const Finished set = Run({"--set", "DC9_Port_Enable=1", "Test_Rec_Nr=300", "Out_IP=10.0.0.9",
                              "DC9_Encoding_Key=hex:a1b2"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(Mode_Of(data + "tavrel.cfg"), 0600u);
    const Finished shown = Run({"--show-settings"});
    ASSERT_EQ(shown.code, 0);
    for (const char* line : {"DC9_Port_Enable=1\n", "Test_Rec_Nr=44\n", "Out_IP=10.0.0.9\n",
                             "DC9_Port=7777\n", "DC9_Encoding_Key=hex:a1b20000"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line;

    const Finished help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: morvel"), std::string::npos);
}
