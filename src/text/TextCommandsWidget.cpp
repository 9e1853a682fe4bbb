#include "TextCommandsWidget.h"

#include <QPlainTextEdit>
#include <QTextCursor>

bool runTextCommand(QPlainTextEdit* edit, const std::function<void(TextLines&)>& command) {
    if (!edit) return false;
    const QString before = edit->toPlainText();
    StringListLines lines;
    lines.setText(before);
    command(lines);
    const QString after = lines.text();
    if (after == before) return false;
    const int caret = edit->textCursor().position();
    QTextCursor c(edit->document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(after);
    c.endEditBlock();
    c.setPosition(qMin(caret, int(after.size())));
    edit->setTextCursor(c);
    return true;
}
