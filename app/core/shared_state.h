#pragma once
// The process-wide part of the receiver's state (the engine's own is Receiver_State): one
// instance of each, created before start-up and living until the process ends. Which thread
// touches what is written in THREADS.md.
#include <memory>
#include <string>

#include "records/settings_record.h"

// The live configuration, mirrored in the settings file. Written and read by the window thread
// only; other threads read the published copy (Published_Settings).
extern Settings_Record Settings;

// The settings as the other threads see them: a copy of Settings, replaced as a whole after
// each change, so that a reader never meets a record half changed.
std::shared_ptr<const Settings_Record> Published_Settings();
// Window thread: publishes the current Settings (after loading them and after every change).
void Publish_Settings();

// The data folder, ending in "/", and the three data files in it (the key file: Key_Path).
extern std::string Data_Folder;
extern std::string Settings_Path; // tavrel.cfg
extern std::string Ring_Path;     // tavrel.dat
extern std::string Object_Path;   // latevn.dat

// Set by "Exit" (and by SIGTERM/SIGINT): the next close request ends the program instead of
// hiding the window.
extern bool Exit_Requested;

// Running without a display: log lines also go to stdout, message texts to stderr, and every
// question is answered "No".
extern bool Headless;

// Sets Data_Folder and the three file paths from the folder (which ends in "/").
void Set_Data_Paths(const std::string& folder);
