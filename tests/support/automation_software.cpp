#include "tests/support/automation_software.h"

std::string Report(const std::string& account, const std::string& qualifier_event,
                   const std::string& group, const std::string& zone) {
    const char letter = qualifier_event[0] == '1' ? 'E' : qualifier_event[0] == '3' ? 'R' : 'P';
    return "5011 18" + account.substr(0, 4) + letter + qualifier_event.substr(1) + group + zone +
           DC4;
}

Tcp_Connection Connect_Automation(uint16_t port, const char* from) {
    Tcp_Connection connection;
    Wait_Until([&] {
        connection = Tcp_Connection::To(port, from);
        return connection.Is_Open();
    });
    return connection;
}

std::string Next_Line(Tcp_Connection& automation, bool skip_heartbeats,
                      std::chrono::milliseconds limit) {
    for (;;) {
        const auto line = automation.Read_Until(DC4, limit);
        if (!line) return "";
        if (!skip_heartbeats || *line != Heartbeat) return *line;
        automation.Send(std::string(1, ACK));
    }
}

uint16_t Automation_Sim::Ready_Port() {
    const std::optional<std::string> line = Line();
    if (!line) return 0;
    const size_t at = line->find("port=");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line->substr(at + 5)));
}
