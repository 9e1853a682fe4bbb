#include "TextPaneWidget.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

int PlainTextLines::count() const {
    const QTextDocument* doc = edit_->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

QString PlainTextLines::line(int i) const {
    if (i < 0 || i >= count()) return {};
    return edit_->document()->findBlockByNumber(i).text();
}

void PlainTextLines::setLine(int i, const QString& text) {
    if (i < 0 || i >= count()) return;
    const QTextBlock b = edit_->document()->findBlockByNumber(i);
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
}

void PlainTextLines::insertLine(int i, const QString& text) {
    const int n = count();
    if (n == 0) {
        QTextCursor c(edit_->document());
        c.insertText(text);
        return;
    }
    if (i < 0) i = 0;
    QTextCursor c(edit_->document());
    if (i >= n) {
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertText(text);
    } else {
        c = QTextCursor(edit_->document()->findBlockByNumber(i));
        c.insertText(text);
        c.insertBlock();
    }
}

void PlainTextLines::removeLine(int i) {
    const int n = count();
    if (i < 0 || i >= n) return;
    QTextDocument* doc = edit_->document();
    const QTextBlock b = doc->findBlockByNumber(i);
    QTextCursor c(b);
    if (i + 1 < n) {
        c.setPosition(doc->findBlockByNumber(i + 1).position(), QTextCursor::KeepAnchor);
    } else if (i > 0) {
        // The last line takes the break before it along.
        c.setPosition(b.position() - 1);
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    } else {
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
}

QString PlainTextLines::text() const { return edit_->toPlainText(); }

void PlainTextLines::setText(const QString& text) { edit_->setPlainText(text); }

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
