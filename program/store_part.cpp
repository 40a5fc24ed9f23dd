/*
 * Builds the "store" part. Create makes the event list and object list windows as children of the
 * main form, fills the two globals, and connects the menu actions, the lost-objects signal and the
 * object list's key action. Start_Timers opens both lists only when MORVEL_OPEN_LISTS is set and
 * not empty; Stop_Timers ends the object list's supervision. Start_Timers dereferences the
 * globals, so it relies on Create having run first.
 */
#include "program/store_part.h"

#include <QAction>
#include <cstdlib>

#include "app/core/receiver_state.h"
#include "app/main_window.h"
#include "app/window_place.h"
#include "receiver/account_key_dialog.h"
#include "store/event_list_window.h"
#include "store/object_list_window.h"

TForm_Events* Form_Events = nullptr;
TForm_Latest_Events* Form_Latest_Events = nullptr;

Program_Part Store_Part() {
    Program_Part part;
    part.Name = "store";
    part.Create = [](TMain_Form& main_form, Receiver_State& state) {
        Form_Events =
            new TForm_Events(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, state.Ring_Path,
                             state.Settings, state.Dispatch_Gate, state.Intake_Mutex, &main_form);
        Form_Latest_Events =
            new TForm_Latest_Events(*state.Objects, state.Object_Path, state.Store_Mutex,
                                    state.Object_Change_Event, state.Dispatch_Gate, &main_form);
        // The object list's "Key..." action opens the receiver's key dialog.
        Form_Latest_Events->Use_Keys(*state.Keys, [&state](const std::string& account) {
            // state is captured by reference, and the dialog's parent is the object list.
            Edit_Account_Key(Form_Latest_Events, account, *state.Keys, state.Key_Path);
        });
        main_form.Hide_On_Close(Form_Events);
        main_form.Hide_On_Close(Form_Latest_Events);
        QObject::connect(main_form.Meniu_Events, &QAction::triggered, &main_form,
                         [] { Bring_To_Front(Form_Events); });
        // Each change in the object list's lost objects is passed on to the main form.
        QObject::connect(Form_Latest_Events, &TForm_Latest_Events::Lost_Objects_Changed, &main_form,
                         &TMain_Form::Set_Lost_Objects);
        QObject::connect(main_form.ObjectList1, &QAction::triggered, &main_form,
                         [] { Bring_To_Front(Form_Latest_Events); });
    };
    // For the load benchmarks: both lists open from the start, refreshing as events come.
    part.Start_Timers = [] {
        const char* open_lists = std::getenv("MORVEL_OPEN_LISTS");
        // An empty value counts the same as an unset one.
        if (open_lists == nullptr || open_lists[0] == 0) return;
        Form_Events->show();
        Form_Latest_Events->show();
    };
    // The object list's timer stops first at shutdown, before the receiver and automation timers.
    part.Stop_Timers = [] {
        // The null check covers a shutdown that comes before Create ran.
        if (Form_Latest_Events != nullptr) Form_Latest_Events->Stop_Supervision();
    };
    return part;
}
