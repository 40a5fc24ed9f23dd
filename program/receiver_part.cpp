#include "program/receiver_part.h"

#include <QTimer>

#include "platform/open_file_limit.h"
#include "receiver/dc09_receiver_port.h"
#include "receiver/receiver_tab.h"

Program_Part Receiver_Part(std::function<void()> on_ready) {
    // Both live as children of the main window; the part only refers to the port.
    auto port = std::make_shared<DC9_Receiver_Port*>(nullptr);
    Program_Part part;
    part.Name = "receiver";
    part.Create = [port, on_ready](TMain_Form& form) {
        // Every panel connection is a file descriptor.
        platform::Raise_Open_File_Limit();
        *port = new DC9_Receiver_Port(form);
        (*port)->On_Ready = on_ready;
        new Receiver_Tab(form, **port);
    };
    part.Start_Timers = [port] { (*port)->Timer_DC9->start(); };
    part.Stop_Timers = [port] { (*port)->Stop_Timer(); };
    part.Close_Sockets = [port] { (*port)->Close_Port(); };
    return part;
}
