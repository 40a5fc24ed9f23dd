#pragma once
// The operator's yes-or-no questions of the list windows. Each window asks through a
// replaceable hook, so that tests answer without a modal loop.
#include <functional>

#include <QString>

class QWidget;

enum class Answer_Buttons { Ok_Cancel, Yes_No };

struct Question {
    QString Caption;
    QString Text;
    Answer_Buttons Buttons;
};

// True when the operator answered OK (or Yes).
using Confirm_Hook = std::function<bool(const Question&)>;

// A modal question box with the question icon, over the parent window.
bool Ask_Question(QWidget* parent, const Question& question);
