#pragma once
// A main window with the automation link and its tab over a fresh data folder: ticks are run
// by the test, the sockets talk over 127.0.0.1, and the log box is read back line by line
// with its colour.
#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "automation/automation_link.h"
#include "automation/automation_tab.h"
#include "automation/core/serial_port.h"
#include "automation/dispatcher_thread.h"
#include "tests/support/free_port.h"
#include "tests/support/record_text.h"
#include "tests/support/shell_fixture.h"

struct Logged {
    std::string text; // without the time stamp
    bool red;
    bool operator==(const Logged&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Logged& line) {
    return out << (line.red ? "red: " : "black: ") << line.text;
}

// Shutdown's contract for a dispatcher thread: the gate is reset, an answer wait is woken, the
// thread is asked to end and waited for, with window events still running, up to 5000 ms.
inline bool Stop_Dispatcher_Thread(Receiver_State& state,
                                   std::unique_ptr<Monitoring_Thread>& thread) {
    state.Dispatch_Gate.Reset_Event();
    state.Out_Answer_Event.Set();
    thread->Request_Stop();
    const bool ended = Process_Events_Until([&] { return thread->isFinished(); }, 5000);
    thread.reset();
    return ended;
}

struct Link_Fixture : Shell_Fixture {
    Serial_Port port;
    Automation_Link* link = nullptr;
    Automation_Tab* tab = nullptr;
    quint16 mon_port = 0;

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        link = new Automation_Link(state, *form, port, form.get());
        tab = new Automation_Tab(*form, state.Settings, *link);
        mon_port = Free_Port();
        state.Settings.Mon_Port = mon_port;
        state.Settings.Test_Heartbeat_Period = 0;
        Save_Settings(state.Settings_Path, state.Settings);
    }

    void TearDown() override {
        link = nullptr;
        tab = nullptr;
        Shell_Fixture::TearDown();
    }

    // The log box's lines, oldest first.
    std::vector<Logged> Log() const {
        std::vector<Logged> lines;
        const QTextDocument* document = form->RichEdit_Log->document();
        for (QTextBlock block = document->lastBlock(); block.isValid(); block = block.previous()) {
            if (block.text().isEmpty()) continue;
            const QColor colour = block.begin().fragment().charFormat().foreground().color();
            lines.push_back({block.text().mid(21).toStdString(), colour == Qt::red});
        }
        return lines;
    }

    // The lines logged after the first `from`.
    std::vector<Logged> Log_From(size_t from) const {
        const auto all = Log();
        return {all.begin() + std::min(from, all.size()), all.end()};
    }

    // One tick of Timer_Out over the settings as they are now (the window thread publishes
    // every change); the timer itself stays stopped, so that only the test ticks.
    void Tick() {
        state.Published.Publish(state.Settings);
        link->Timer_OutTimer();
        link->Timer_Out->stop();
    }

    std::string Status() const { return form->StatusBar1_Panel1->text().toStdString(); }

    std::string Port_Text() const { return std::to_string(mon_port); }
};
