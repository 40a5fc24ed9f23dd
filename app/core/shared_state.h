#pragma once
// The process-wide state of the receiver: one instance of each, created before start-up and
// living until the process ends. Which thread touches what is written in THREADS.md.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "records/settings_record.h"

// The live configuration, mirrored in the settings file. Written and read by the window thread
// only; other threads read the published copy (Published_Settings).
extern Settings_Record Settings;

// The settings as the other threads see them: a copy of Settings, replaced as a whole after
// each change, so that a reader never meets a record half changed.
std::shared_ptr<const Settings_Record> Published_Settings();
// Window thread: publishes the current Settings (after loading them and after every change).
void Publish_Settings();

// The event ring image (327684 bytes, zeroed) and the object table, allocated at start-up
// before they are loaded. The ring is freed at shutdown once both worker threads have ended.
extern Event_Ring* Ring;
extern Object_Table* Objects;

// The object table's lock: held by every reader and writer of the table and its file (the
// intake from its look-up to its save, supervision ticks, the object list, the counts); the
// dispatcher alone only clears Ping_Report_Due, atomically.
extern std::mutex Store_Mutex;
// Held by the intake for each frame it takes in, from decoding to the last write of its events,
// and by "Clear Events" around the clear: a frame is cleared whole or kept whole.
extern std::mutex Intake_Mutex;
// Held around every change of the ring and every write of the ring file (the ring's Ring_Guard).
extern std::mutex Ring_Mutex;
// Counts the changes of the ring: the event list refreshes when it moved.
extern std::atomic<uint64_t> Ring_Changes;
// An answer byte of the automation software is waiting in Out_Answer (manual reset, clear).
extern platform::Event Out_Answer_Event;
// The object list has something new to show (automatic reset, clear).
extern platform::Event Object_Change_Event;
// The dispatcher may work on the ring and the object table (manual reset, set).
extern platform::Event Dispatch_Gate;
// Events were stored: the dispatcher's pause between passes ends early (automatic reset,
// clear).
extern platform::Event Dispatch_Wake;

// Bit 1: the automation port is open or connected; bit 2: the link is confirmed. Reports
// flow only while it is 3. Never stored.
extern std::atomic<uint32_t> Out_Link_State;
// The one-slot mailbox of the automation software's answer byte (0x06 or 0x15).
extern std::atomic<uint8_t> Out_Answer;

// The data folder, ending in "/", and the three data files in it (the key file: Key_Path).
extern std::string Data_Folder;
extern std::string Settings_Path; // tavrel.cfg
extern std::string Ring_Path;     // tavrel.dat
extern std::string Object_Path;   // latevn.dat

// What loading the ring and object files had to say ("" unless a file was re-created); the
// receiver timer's first tick logs them.
extern std::string Ring_File_Message;
extern std::string Object_File_Message;

// Set by "Exit" (and by SIGTERM/SIGINT): the next close request ends the program instead of
// hiding the window.
extern bool Exit_Requested;

// Running without a display: log lines also go to stdout, message texts to stderr, and every
// question is answered "No".
extern bool Headless;

// Sets Data_Folder and the three file paths from the folder (which ends in "/").
void Set_Data_Paths(const std::string& folder);
