#pragma once
// An alarm panel played by dc09-send: one frame a call to the receiver port on 127.0.0.1, each
// answered before the call returns.
#include <cstdint>
#include <string>
#include <vector>

class Dc09_Send_Panel {
  public:
    explicit Dc09_Send_Panel(uint16_t receiver_port) : port_(receiver_port) {}

    // A Contact ID event ("1130" and the like) of the account; whether it was acknowledged.
    bool Event(const std::string& account, const std::string& qualifier_event,
               const std::string& group = "01", const std::string& zone = "015");

    // A "SIA-DCS" frame of the account with this SIA data ("Nri1/BA15"); whether it was
    // acknowledged.
    bool SIA(const std::string& account, const std::string& data);

    // A link test of the account; whether it was acknowledged.
    bool Link_Test(const std::string& account);

  private:
    bool Send(std::vector<std::string> frame);

    uint16_t port_;
    unsigned sequence_ = 0;
};
