#pragma once
// The pictures the shell draws itself: the program's icon (window and tray) and the two
// pictures of the Save button.
#include <QIcon>
#include <QPixmap>

QIcon Receiver_Icon();

// Image_Save (enabled) and Image_Save_Dis (disabled), 24 x 24.
QPixmap Save_Picture(bool enabled);
