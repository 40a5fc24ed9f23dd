#include "tests/support/dc09_send_panel.h"

#include <filesystem>

#include "tests/support/child_process.h"

bool Dc09_Send_Panel::Event(const std::string& account, const std::string& qualifier_event,
                            const std::string& group, const std::string& zone) {
    return Send(
        {"--account", account, "--event", qualifier_event, "--group", group, "--zone", zone});
}

bool Dc09_Send_Panel::SIA(const std::string& account, const std::string& data) {
    return Send({"--account", account, "--sia", data});
}

bool Dc09_Send_Panel::Link_Test(const std::string& account) {
    return Send({"--account", account});
}

bool Dc09_Send_Panel::Send(std::vector<std::string> frame) {
    frame.insert(frame.end(), {"--port", std::to_string(port_), "--sequence",
                               std::to_string(++sequence_ % 10000), "--expect", "ACK", "--quiet"});
    Process_Setup setup;
    setup.Directory = std::filesystem::temp_directory_path();
    setup.Output = "/dev/null";
    setup.Errors = "/dev/null";
    // Until the receiver port is open, dc09-send cannot reach it (exit status 3).
    int code = 3;
    Wait_Until([&] {
        Child_Process send(Bin("dc09-send"), frame, setup);
        code = send.Started() ? send.Wait_For_Exit() : -1;
        return code != 3;
    });
    return code == 0;
}
