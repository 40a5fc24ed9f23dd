#pragma once
// The program's own flags, set at start-up or by its end; the engine's state is Receiver_State.

// Set by "Exit" (and by SIGTERM/SIGINT): the next close request ends the program instead of
// hiding the window.
extern bool Exit_Requested;

// Running without a display: log lines also go to stdout, message texts to stderr, and every
// question is answered "No".
extern bool Headless;

// The process's exit code once the event loop ends: 0 unless something set it.
extern int Exit_Code;
// Headless, the ring or object file could not be written at start-up: the receiver port stayed
// closed and the program ended.
inline constexpr int Exit_Store_Cannot_Write = 3;
