#pragma once
// The automation tab with the serial link's controls over a fresh data folder and an empty
// device root, so that only the dosdevices links the test makes stand for ports.
#include <QComboBox>
#include <QStringList>
#include <QTabWidget>

#include <filesystem>

#include "automation/core/com_names.h"
#include "program/serial_part.h"
#include "tests/automation/link_fixture.h"
#include "tests/automation/pty_pair.h"

struct Serial_Window_Fixture : Link_Fixture {
    Temp_Folder dev;
    Serial_Controls controls{};

    void SetUp() override {
        Link_Fixture::SetUp();
        std::filesystem::create_directories(state.Data_Folder + "dosdevices");
        controls = Create_Serial_Controls(*form, state, port, dev.Path());
    }

    // <data folder>/dosdevices/<name in lower case> -> target.
    void Link_Com(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, Dos_Device_Link(state.Data_Folder, name));
    }

    // The operator brings the automation tab to the front.
    void Show_Automation_Tab() {
        form->show();
        form->PageControl_Receiver->setCurrentIndex(0);
        form->PageControl_Receiver->setCurrentIndex(1);
    }

    QStringList Listed() const {
        QStringList names;
        for (int i = 0; i < form->ComboBox_COM_Nr->count(); ++i)
            names << form->ComboBox_COM_Nr->itemText(i);
        return names;
    }

    std::string COM_Nr() const {
        return std::string(state.Settings.COM_Nr,
                           strnlen(state.Settings.COM_Nr, sizeof state.Settings.COM_Nr));
    }

    bool Logged_Line(const Logged& wanted) const {
        for (const Logged& line : Log())
            if (line == wanted) return true;
        return false;
    }
};
