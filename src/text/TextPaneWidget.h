#pragma once
// The main window's text pane (a QPlainTextEdit) as the text commands see it.
#include "textlines.h"

#include <functional>

class QPlainTextEdit;

// TextLines over the blocks of a QPlainTextEdit; an empty pane has no lines.
class PlainTextLines : public TextLines {
public:
    explicit PlainTextLines(QPlainTextEdit* edit) : edit_(edit) {}
    int count() const override;
    QString line(int i) const override;
    void setLine(int i, const QString& text) override;
    void insertLine(int i, const QString& text) override;
    void removeLine(int i) override;
    QString text() const override;
    void setText(const QString& text) override;

private:
    QPlainTextEdit* edit_;
};

// Runs a whole-pane command on a copy of the lines and puts the result back in
// one edit (one undo step, one relayout); the pane is untouched when nothing
// changed. Returns whether the text changed.
bool runTextCommand(QPlainTextEdit* edit, const std::function<void(TextLines&)>& command);
