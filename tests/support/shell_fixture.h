#pragma once
// A main window (and, when asked, the log windows) over a fresh data folder with a default
// settings file; message boxes and the beep are recorded, questions answered from a queue.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "app/core/program_flags.h"
#include "app/core/receiver_state.h"
#include "app/core/settings_file.h"
#include "app/data_log_window.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "app/system_log_window.h"
#include "store/core/key_table.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_folder.h"

struct Shell_Fixture : ::testing::Test {
    Temp_Folder folder;
    std::vector<Dialog_Text> dialogs;
    std::deque<bool> answers; // answers to the next questions; "No" when empty
    int beeps = 0;
    // The engine's state, fresh for each test, as Run_Receiver makes it, with its key table.
    Key_Table key_table;
    Receiver_State state;
    std::unique_ptr<TMain_Form> form;

    void SetUp() override {
        Ensure_Application();
        state.Keys = &key_table;
        Headless = false;
        Exit_Requested = false;
        Log_File_Name.clear();
        state.Set_Data_Paths(folder.Path());
        Set_Log_Folder(folder.Path());
        Load_Settings(state.Settings_Path, state.Settings);
        state.Published.Publish(state.Settings);
        Set_Dialog_Hooks({[this](const Dialog_Text& dialog) {
                              dialogs.push_back(dialog);
                              if (answers.empty()) return false;
                              const bool answer = answers.front();
                              answers.pop_front();
                              return answer;
                          },
                          [this] { ++beeps; }});
    }

    void Make_Form(bool tray_available = true) {
        form = std::make_unique<TMain_Form>(state, tray_available);
        Main_Form = form.get();
    }

    // The two log windows, children of the main window as at start-up.
    void Make_Log_Windows() {
        Form_Log = new TForm_Log(form.get());
        Form_Log_Test = new TForm_Log_Test(form.get());
    }

    void TearDown() override {
        Form_Log = nullptr;
        Form_Log_Test = nullptr;
        Main_Form = nullptr;
        form.reset();
        Set_Dialog_Hooks({});
    }
};
