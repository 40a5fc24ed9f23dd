#include "program/lifecycle.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/about_window.h"
#include "app/core/program_flags.h"
#include "app/core/receiver_state.h"
#include "app/core/settings_file.h"
#include "app/data_log_window.h"
#include "app/dialogs.h"
#include "app/icons.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "app/system_log_window.h"
#include "app/termination_signals.h"
#include "platform/data_folder.h"
#include "platform/instance_lock.h"
#include "store/core/event_ring.h"
#include "store/core/key_file.h"
#include "store/core/key_table.h"
#include "store/core/object_table.h"

namespace {

bool Is_Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != 0;
}

} // namespace

bool Stop_Workers(const std::vector<Worker>& workers, std::chrono::milliseconds timeout_each) {
    bool all_ended = true;
    for (auto worker = workers.rbegin(); worker != workers.rend(); ++worker) {
        worker->Request_Stop();
        if (!worker->Is_Finished()) {
            const QDeadlineTimer deadline(timeout_each);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (worker->Is_Finished() || deadline.hasExpired()) loop.quit();
            });
            poll.start(10);
            loop.exec();
        }
        all_ended = worker->Is_Finished() && all_ended;
    }
    return all_ended;
}

bool Shutdown(Program_Parts& parts, Receiver_State& state,
              std::chrono::milliseconds worker_timeout) {
    // 1. The dispatcher starts no new work, and one waiting for an answer wakes at once.
    state.Dispatch_Gate.Reset_Event();
    state.Out_Answer_Event.Set();
    // 2. The timers: the object list's, Timer_DC9 and supervision on the receiver thread, and
    // Timer_Out on the dispatcher's thread.
    for (const Program_Part& part : parts.Parts)
        if (part.Stop_Timers) part.Stop_Timers();
    // 3. The sockets: the receiver port with every panel connection, on the receiver thread,
    // which then ends. The automation sockets close on the dispatcher's thread as it ends.
    for (const Program_Part& part : parts.Parts)
        if (part.Close_Sockets) part.Close_Sockets();
    // 4, 5. The dispatcher, then the serial receive thread.
    const bool workers_ended = Stop_Workers(parts.Workers, worker_timeout);
    // 6. The signals and locks are in the state, which a worker that did not stop never sees
    // destroyed: the program then leaves without destroying it.
    if (workers_ended) {
        // 7. The serial port.
        for (const Program_Part& part : parts.Parts)
            if (part.Release) part.Release();
        // 8. The ring image.
        state.Ring.reset();
    }
    // 9.
    Log_Line(QStringLiteral("Program closed"));
    return workers_ended;
}

int Run_Receiver(int argc, char** argv, bool headless, Program_Parts& parts) {
    Headless = headless || (!Is_Set("DISPLAY") && !Is_Set("WAYLAND_DISPLAY"));
    if (Headless) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvel"));
    QApplication::setWindowIcon(Receiver_Icon());
    // The program ends by its shutdown, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM and SIGINT end the program like "Exit", without the settings question. A signal
    // that comes during start-up is handled once the event loop runs.
    const Termination_Signals termination([] {
        if (Main_Form != nullptr) Main_Form->Exit_Program(false);
    });

    // A file size limit must fail the ring file's write (EFBIG, the frame is not acknowledged),
    // not end the receiver.
    std::signal(SIGXFSZ, SIG_IGN);

    // 1. One copy per user.
    platform::Instance_Lock instance_lock;
    const std::string lock_path = platform::Instance_Lock_Path();
    switch (instance_lock.Acquire(lock_path)) {
    case platform::Instance_Lock::Result::Acquired:
        break;
    case platform::Instance_Lock::Result::Held_Elsewhere:
        System_Beep();
        Show_Message(QStringLiteral("SIA-IP Receiver is already running?"));
        return 0;
    case platform::Instance_Lock::Result::Failed:
        Show_Message(QStringLiteral("Unable to create the instance lock file %1: %2")
                         .arg(QString::fromStdString(lock_path),
                              QString::fromStdString(instance_lock.Error())));
        return 0;
    }

    // 2-4. The data folder (mode 0700) and the paths of the data files.
    const std::string folder = platform::Locate_Data_Folder();
    if (folder.empty() || platform::Create_Private_Folder(folder) != 0) {
        Show_Message(QStringLiteral("Unable to create settings directory"));
        return 0;
    }
    // The engine's state, handed to every part, with the key table beside it; they live until
    // the process ends.
    Receiver_State state;
    Key_Table keys;
    state.Set_Data_Paths(folder);
    Set_Log_Folder(folder);

    // 5-7. The event ring, the settings, the object table.
    state.Ring = std::make_unique<Event_Ring>();
    state.Ring_File_Message = Load_Event_Ring(state.Ring_Path, *state.Ring);
    Load_Settings(state.Settings_Path, state.Settings);
    state.Published.Publish(state.Settings);
    state.Objects = std::make_unique<Object_Table>();
    state.Object_File_Message = Load_Object_Table(state.Object_Path, *state.Objects);
    // The per-account keys; a file that is refused leaves the global key for every panel.
    state.Keys = &keys;
    state.Key_Path = state.Data_Folder + Key_File_Name;
    state.Key_File_Message = Load_Key_Table(state.Key_Path, keys);

    // 8-10. The windows in their order: main (with the Save button's pictures), about, the
    // parts' windows (and the serial port object), system log, data log. The state's signals
    // are already in their initial states.
    bool workers_ended = true;
    {
        TMain_Form main_form(state);
        Main_Form = &main_form;
        Form_About = new TForm_About(&main_form);
        for (const Program_Part& part : parts.Parts)
            if (part.Create) part.Create(main_form, state);
        Form_Log = new TForm_Log(&main_form);
        Form_Log_Test = new TForm_Log_Test(&main_form);
        main_form.Hide_On_Close(Form_Log);
        main_form.Hide_On_Close(Form_About);
        main_form.FormClose = [&] {
            workers_ended = Shutdown(parts, state);
            QCoreApplication::quit();
        };
        // 11, 12. The timers, then the worker threads.
        for (const Program_Part& part : parts.Parts)
            if (part.Start_Timers) part.Start_Timers();
        for (const Worker& worker : parts.Workers)
            worker.Start();

        // 13. The window, or in background mode only the tray icon.
        main_form.Show_At_Start();
        QApplication::exec();

        Form_Log_Test = nullptr;
        Form_Log = nullptr;
        Form_About = nullptr;
        Main_Form = nullptr;
    }
    if (!workers_ended) {
        // A worker still runs: leave without destroying anything it may use.
        std::fflush(stdout);
        std::_Exit(Exit_Code);
    }
    return Exit_Code;
}
