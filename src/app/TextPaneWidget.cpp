#include "TextPaneWidget.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TextPaneWidget::TextPaneWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

int TextPaneWidget::count() const {
    const QTextDocument* doc = document();
    int n = doc->blockCount();
    if (n > 0 && doc->lastBlock().text().isEmpty()) --n;
    return n;
}

QString TextPaneWidget::line(int i) const {
    if (i < 0 || i >= count()) return QString();
    return document()->findBlockByNumber(i).text();
}

void TextPaneWidget::setLine(int i, const QString& text) {
    if (i < 0 || i >= count()) return;
    QTextCursor c(document()->findBlockByNumber(i));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
}

void TextPaneWidget::insertLine(int i, const QString& text) {
    const int n = count();
    if (i < 0) i = 0;
    if (i < n) {
        QTextCursor c(document()->findBlockByNumber(i));
        c.insertText(text + u'\n');
        return;
    }
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (document()->lastBlock().text().isEmpty()) {
        c.insertText(text);  // fill the uncounted trailing line
    } else {
        c.insertText(u'\n' + text);
    }
}

void TextPaneWidget::removeLine(int i) {
    if (i < 0 || i >= count()) return;
    const QTextBlock block = document()->findBlockByNumber(i);
    QTextCursor c(block);
    if (block.next().isValid()) {
        c.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else {
        if (block.previous().isValid()) c.setPosition(block.previous().position() + block.previous().length() - 1);
        c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
}
