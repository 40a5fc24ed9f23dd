#include "automation/virtual_ports_tool.h"

#include <QAction>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <system_error>

#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "automation/core/com_names.h"
#include "automation/core/virtual_ports.h"

namespace fs = std::filesystem;

namespace {

constexpr int Link_Wait_Ms = 5000;
constexpr int Link_Poll_Ms = 20;

QString Pair_Text(const Virtual_Port& first, const Virtual_Port& second) {
    const auto port = [](const Virtual_Port& p) {
        return QString::fromStdString(p.Name) + QStringLiteral(" (") +
               QString::fromStdString(p.Device.string()) + QStringLiteral(")");
    };
    return port(first) + QStringLiteral(" and ") + port(second);
}

void Warn(const QString& text) {
    Show_Message(text, Program_Title, QMessageBox::Warning, Main_Form);
}

} // namespace

Virtual_Ports_Tool::Virtual_Ports_Tool(TMain_Form& form, std::string data_folder, fs::path dev_root)
    : QObject(&form), form_(form), data_folder_(std::move(data_folder)),
      dev_root_(std::move(dev_root)), link_wait_(new QTimer(this)) {
    setObjectName(QStringLiteral("Virtual_Ports_Tool"));
    link_wait_->setInterval(Link_Poll_Ms);
    connect(link_wait_, &QTimer::timeout, this, &Virtual_Ports_Tool::Check_Links);
    connect(form.VirtualPortsTool1, &QAction::triggered, this,
            &Virtual_Ports_Tool::VirtualPortsTool1Click);
}

void Virtual_Ports_Tool::VirtualPortsTool1Click() {
    if (const std::optional<Virtual_Pair> pair = Find_Virtual_Pair(data_folder_)) {
        Log_Line(QStringLiteral("Virtual serial ports are already joined: ") +
                 Pair_Text(pair->First, pair->Second));
        Finish();
        return;
    }
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        Warn(QStringLiteral("Virtual serial ports are made by socat, which is not installed.\n"
                            "Install the package \"socat\"."));
        Finish();
        return;
    }
    const std::vector<std::string> names = Free_Com_Names(data_folder_, dev_root_, 2);
    if (names.size() < 2) {
        Warn(QStringLiteral("No two free COM names are left for virtual serial ports."));
        Finish();
        return;
    }
    first_ = names[0];
    second_ = names[1];
    const fs::path first_link = Dos_Device_Link(data_folder_, first_);
    std::error_code ec;
    fs::create_directories(first_link.parent_path(), ec); // a failure shows as no links
    QStringList arguments;
    for (const std::string& argument :
         Socat_Arguments(first_link, Dos_Device_Link(data_folder_, second_)))
        arguments << QString::fromStdString(argument);
    QProcess process;
    process.setProgram(socat);
    process.setArguments(arguments);
    // socat outlives the program: it keeps none of the program's standard streams open, so
    // whoever reads this program's output sees its end when the program ends.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        Warn(QStringLiteral("socat could not be started."));
        Finish();
        return;
    }
    socat_pid_ = pid_t(pid);
    deadline_.setRemainingTime(Link_Wait_Ms);
    form_.VirtualPortsTool1->setEnabled(false);
    link_wait_->start();
}

void Virtual_Ports_Tool::Check_Links() {
    const auto first = Linked_Terminal(Dos_Device_Link(data_folder_, first_));
    const auto second = Linked_Terminal(Dos_Device_Link(data_folder_, second_));
    if (first && second) {
        link_wait_->stop();
        Log_Line(QStringLiteral("Virtual serial ports joined: ") +
                 Pair_Text({first_, *first}, {second_, *second}));
        Finish();
        return;
    }
    if (!deadline_.hasExpired()) return;
    link_wait_->stop();
    // A half-made pair is not left running.
    if (Runs_Socat(socat_pid_)) ::kill(socat_pid_, SIGTERM);
    Log_Line(QStringLiteral("Virtual serial ports: socat did not link %1 and %2.")
                 .arg(QString::fromStdString(first_), QString::fromStdString(second_)),
             Log_Colour::Red);
    System_Beep();
    Finish();
}

void Virtual_Ports_Tool::Finish() {
    form_.VirtualPortsTool1->setEnabled(true);
    if (form_.Com_Ports_Available) form_.Com_Ports_Available();
}
