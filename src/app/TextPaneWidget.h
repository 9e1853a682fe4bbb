#pragma once
// The text pane `m`: a plain-text editor that the text commands see as lines.
#include "textlines.h"

#include <QPlainTextEdit>

class TextPaneWidget : public QPlainTextEdit, public TextLines {
    Q_OBJECT
public:
    explicit TextPaneWidget(QWidget* parent = nullptr);

    // A trailing empty line is not counted, so an empty pane has no lines.
    int count() const override;
    QString line(int i) const override;
    void setLine(int i, const QString& text) override;
    void insertLine(int i, const QString& text) override;
    void removeLine(int i) override;
    QString text() const override { return toPlainText(); }
    void setText(const QString& text) override { setPlainText(text); }
    void clear() override { QPlainTextEdit::clear(); }
};
