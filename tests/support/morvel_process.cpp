#include "tests/support/morvel_process.h"

#include <algorithm>
#include <fstream>

#include "records/event_record.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"

Morvel_Process::Morvel_Process() : receiver_port_(Free_Port()) {
    std::filesystem::create_directories(root_.File("run"));
    std::filesystem::permissions(root_.File("run"), std::filesystem::perms::owner_all);
}

Morvel_Process::~Morvel_Process() = default;

std::string Morvel_Process::Data_Folder() const {
    return root_.File("data/Zelvan SIA-IP Receiver") + "/";
}

// The program with its data and runtime folders here and no display; its working folder holds
// no notify.wav, so it stays silent.
Process_Setup Morvel_Process::Setup(const std::filesystem::path& output) const {
    Process_Setup setup;
    setup.Environment.clear();
    std::vector<std::string> replaced{
        "XDG_DATA_HOME=",   "XDG_RUNTIME_DIR=", "DISPLAY=",       "WAYLAND_DISPLAY=",
        "QT_QPA_PLATFORM=", "NOTIFY_SOCKET=",   "WATCHDOG_USEC=", "WATCHDOG_PID="};
    for (const std::string& entry : Environment)
        replaced.push_back(entry.substr(0, entry.find('=') + 1));
    for (const std::string& entry : Current_Environment())
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const std::string& name) { return entry.starts_with(name); }))
            setup.Environment.push_back(entry);
    setup.Environment.insert(setup.Environment.end(), Environment.begin(), Environment.end());
    setup.Environment.push_back("XDG_DATA_HOME=" + root_.File("data"));
    setup.Environment.push_back("XDG_RUNTIME_DIR=" + root_.File("run"));
    setup.Directory = root_.Path();
    setup.Output = output;
    setup.Errors = output.string() + ".err";
    return setup;
}

Run_Result Morvel_Process::Run(const std::vector<std::string>& arguments) {
    return Run_Program(Bin("morvel"), arguments, Setup(root_.File("command.out")));
}

int Morvel_Process::Set(const std::vector<std::string>& assignments) {
    std::vector<std::string> arguments{"--set"};
    arguments.insert(arguments.end(), assignments.begin(), assignments.end());
    return Run(arguments).Code;
}

int Morvel_Process::Set_Receiver(const std::vector<std::string>& assignments) {
    std::vector<std::string> all{"DC9_Port_Enable=1", "DC9_Port=" + std::to_string(receiver_port_)};
    all.insert(all.end(), assignments.begin(), assignments.end());
    return Set(all);
}

std::filesystem::path Morvel_Process::Output() const {
    return root_.File("run-" + std::to_string(runs_) + ".out");
}

bool Morvel_Process::Start(const std::vector<std::string>& arguments) {
    ++runs_;
    program_ = Child_Process(Bin(Program), arguments, Setup(Output()));
    return program_.Started();
}

bool Morvel_Process::Start_Receiver() {
    return Start() &&
           Wait_For_Line("Port " + std::to_string(receiver_port_) + " is open.").has_value();
}

int Morvel_Process::Stop(int signal_number, std::chrono::milliseconds limit) {
    if (!program_.Started()) return -1;
    program_.Signal(signal_number);
    return Wait_For_Exit(limit);
}

int Morvel_Process::Wait_For_Exit(std::chrono::milliseconds limit) {
    if (!program_.Started()) return -1;
    const int code = program_.Wait_For_Exit(limit);
    program_ = Child_Process();
    return code;
}

void Morvel_Process::Kill() {
    program_.Kill();
}

std::vector<std::string> Morvel_Process::Lines() const {
    const std::string text = Standard_Output();
    std::vector<std::string> lines;
    // A line still being written (no newline yet) is not one yet.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> Morvel_Process::Log() const {
    std::vector<std::string> texts;
    for (const std::string& line : Lines()) {
        // Each log line comes after its priority prefix ("<3>" or "<6>").
        if (line.size() > 24 && line[0] == '<' && line[2] == '>' && line[7] == '-' &&
            line[22] == ' ')
            texts.push_back(line.substr(24));
    }
    return texts;
}

size_t Morvel_Process::Count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& logged : Log())
        n += logged == text;
    return n;
}

bool Morvel_Process::Wait_For_Log(const std::string& text, size_t times) const {
    return Wait_Until([&] { return Count(text) >= times; });
}

std::optional<std::string> Morvel_Process::Wait_For_Line(const std::string& text,
                                                         std::chrono::milliseconds limit) const {
    std::optional<std::string> found;
    Wait_Until(
        [&] {
            for (const std::string& line : Lines())
                if (line.find(text) != std::string::npos) {
                    found = line;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

std::string Morvel_Process::Standard_Output() const {
    return Read_Text(Output());
}

std::string Morvel_Process::Error_Output() const {
    return Read_Text(Output().string() + ".err");
}

uint8_t Morvel_Process::File_Status(uint32_t slot) const {
    std::ifstream file(Ring_Path(), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(sizeof(uint32_t) + sizeof(Event_Record) * slot));
    return static_cast<uint8_t>(file.get());
}

void Morvel_Process::Write_File(const std::string& path, const void* data, size_t size) const {
    std::filesystem::create_directories(Data_Folder());
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
