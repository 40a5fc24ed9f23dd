#pragma once
// Where the program's windows open: wholly on the screen they belong to (the screen of their
// parent window), also on a small screen, and in front when the operator asks for them.
class QWidget;

enum class Window_Centre { On_Screen, Over_Parent };

// Centres the window on its screen or over its parent window, shrinks it (and its minimum
// size) to the screen's free area when it is larger, and moves it inside that area.
void Place_Window(QWidget* window, Window_Centre centre);

// Shows the window, raises it above the program's other windows and gives it the focus.
void Bring_To_Front(QWidget* window);
