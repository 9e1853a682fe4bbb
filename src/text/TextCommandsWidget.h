#pragma once
// Running a whole-pane text command on a QPlainTextEdit in one edit.
#include "textlines.h"

#include <functional>

class QPlainTextEdit;

// Runs a whole-pane command on a copy of the lines and puts the result back in
// one edit (one undo step, one relayout); the pane is untouched when nothing
// changed. Returns whether the text changed.
bool runTextCommand(QPlainTextEdit* edit, const std::function<void(TextLines&)>& command);
