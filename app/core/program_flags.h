#pragma once
// The program's own flags, set at start-up or by its end; the engine's state is Receiver_State.

// Set by "Exit" (and by SIGTERM/SIGINT): the next close request ends the program instead of
// hiding the window.
extern bool Exit_Requested;

// Running without a display: log lines also go to stdout, message texts to stderr, and every
// question is answered "No".
extern bool Headless;
