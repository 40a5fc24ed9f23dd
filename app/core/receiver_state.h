#pragma once
// The receiver's shared engine state: one instance, created at start-up by Run_Receiver and
// handed by reference to each part, its threads, windows and timers; it outlives all of them.
// Which thread touches what is written beside each member and in THREADS.md.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "platform/snapshot.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "records/settings_record.h"

class Key_Table;

struct Receiver_State {
    // The live configuration, mirrored in the settings file. Written and read by the window
    // thread only; other threads read the published copy.
    Settings_Record Settings{};
    // The copy of Settings that the receiver thread (per tick and frame), the dispatcher (per
    // pass) and the automation link (per tick) read.
    platform::Snapshot<Settings_Record> Published;

    // The data folder, ending in "/", and the three data files in it (the key file: Key_Path),
    // set at start-up before anything reads them.
    std::string Data_Folder;
    std::string Settings_Path; // tavrel.cfg
    std::string Ring_Path;     // tavrel.dat
    std::string Object_Path;   // latevn.dat
    // Sets Data_Folder and the three file paths from the folder (which ends in "/").
    void Set_Data_Paths(const std::string& folder);

    // The event ring image (327684 bytes, zeroed) and the object table, allocated at start-up
    // before they are loaded. The ring is freed at shutdown once both worker threads have ended.
    std::unique_ptr<Event_Ring> Ring;
    std::unique_ptr<Object_Table> Objects;

    // The object table's lock: held by every reader and writer of the table and its file (the
    // intake from its look-up to its save, supervision ticks, the object list, the counts); the
    // dispatcher alone only clears Ping_Report_Due, atomically.
    std::mutex Store_Mutex;

    // The receiver's per-account AES keys: the intake reads a snapshot for each frame; the
    // window thread publishes a new one after each change has been written to the key file.
    // The table lives beside the state, as long as it (its type belongs to the store's layer).
    Key_Table* Keys = nullptr;
    // The key file, tavkey.dat in the data folder (set at start-up).
    std::string Key_Path;

    // Held by the intake for each frame it takes in, from decoding to the last write of its
    // events, and by "Clear Events" around the clear: a frame is cleared whole or kept whole.
    std::mutex Intake_Mutex;
    // Held around every change of the ring and every write of the ring file (the ring's
    // Ring_Guard), except the intake's writes of the records it appended and of Head, which
    // Intake_Mutex covers (see Store_Event).
    std::mutex Ring_Mutex;
    // Counts the changes of the ring: the event list refreshes when it moved.
    std::atomic<uint64_t> Ring_Changes{0};
    // An answer byte of the automation software is waiting in Out_Answer (manual reset, clear).
    platform::Event Out_Answer_Event{platform::Event::Reset::Manual, false};
    // The object list has something new to show (automatic reset, clear).
    platform::Event Object_Change_Event{platform::Event::Reset::Automatic, false};
    // The dispatcher may work on the ring and the object table (manual reset, set).
    platform::Event Dispatch_Gate{platform::Event::Reset::Manual, true};
    // Events were stored: the dispatcher's pause between passes ends early (automatic reset,
    // clear).
    platform::Event Dispatch_Wake{platform::Event::Reset::Automatic, false};

    // Bit 1: the automation port is open or connected; bit 2: the link is confirmed. Reports
    // flow only while it is 3. Never stored.
    std::atomic<uint32_t> Out_Link_State{0};
    // The one-slot mailbox of the automation software's answer byte (0x06 or 0x15).
    std::atomic<uint8_t> Out_Answer{0};
    // Connections the automation link refused (a second client, an address not allowed), for
    // the main window's status strip.
    std::atomic<uint64_t> Out_Connections_Refused{0};

    // The start-up line and the data file messages have been logged (by the window thread);
    // until then the receiver port's ticks do nothing else.
    std::atomic<bool> Startup_Announced{false};
    // What loading the ring and object files had to say ("" unless a file was re-created); the
    // receiver timer's first tick logs them.
    std::string Ring_File_Message;
    std::string Object_File_Message;
    // "" unless the key file was refused at start-up; the receiver's first tick logs it in red.
    std::string Key_File_Message;
};
