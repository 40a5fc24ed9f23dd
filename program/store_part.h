#pragma once
// The store's part of the program: the event list and object list windows, shown from the
// main menu, and the object list's supervision timer, which runs from start-up to shutdown.
#include "program/program_parts.h"

class TForm_Events;
class TForm_Latest_Events;

// Created by the part at start-up.
extern TForm_Events* Form_Events;
extern TForm_Latest_Events* Form_Latest_Events;

Program_Part Store_Part();
