#pragma once
// The "Virtual Serial Ports" menu command (VirtualPortsTool1): makes a virtual null-modem pair
// with socat unless one is running for this data folder, reports the pair's COM names and
// devices in the log, and has the port list rescanned. Window thread only.
#include <QDeadlineTimer>
#include <QObject>
#include <filesystem>
#include <string>
#include <sys/types.h>

class QTimer;
class TMain_Form;

class Virtual_Ports_Tool : public QObject {
    Q_OBJECT

  public:
    // Free COM names are those with no device in the data folder's dosdevices/ or under
    // dev_root.
    // The pair's links go in the data folder (ending in "/"); free names are looked for
    // under dev_root.
    Virtual_Ports_Tool(TMain_Form& form, std::string data_folder,
                       std::filesystem::path dev_root = "/dev");

    void VirtualPortsTool1Click();

  private:
    void Check_Links();
    void Finish();

    TMain_Form& form_;
    const std::string data_folder_;
    const std::filesystem::path dev_root_;
    // socat's links are awaited on this timer, up to a deadline; the command stays disabled
    // meanwhile, so that one pair is made at a time.
    QTimer* link_wait_;
    QDeadlineTimer deadline_;
    pid_t socat_pid_ = 0;
    std::string first_, second_;
};
