#pragma once
// The text pane as the text commands and the editing session see it: a list of
// lines. The window's text pane (TextPaneWidget) adapts its editor to this;
// tests and tools use StringListLines.
#include <QString>
#include <QStringList>

class TextLines {
public:
    virtual ~TextLines() = default;
    virtual int count() const = 0;
    virtual QString line(int i) const = 0;
    virtual void setLine(int i, const QString& text) = 0;
    virtual void insertLine(int i, const QString& text) = 0;
    virtual void removeLine(int i) = 0;
    // The whole text, lines joined by "\n".
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void clear() { setText(QString()); }
    void appendLine(const QString& text) { insertLine(count(), text); }
    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < count(); ++i) out << line(i);
        return out;
    }
};

class StringListLines : public TextLines {
public:
    StringListLines() = default;
    explicit StringListLines(QStringList lines) : lines_(std::move(lines)) {}
    int count() const override { return int(lines_.size()); }
    QString line(int i) const override { return lines_.value(i); }
    void setLine(int i, const QString& text) override {
        if (i >= 0 && i < lines_.size()) lines_[i] = text;
    }
    void insertLine(int i, const QString& text) override { lines_.insert(qBound(0, i, int(lines_.size())), text); }
    void removeLine(int i) override {
        if (i >= 0 && i < lines_.size()) lines_.removeAt(i);
    }
    QString text() const override { return lines_.join(u'\n'); }
    void setText(const QString& text) override {
        lines_ = text.isEmpty() ? QStringList() : text.split(u'\n');
        for (QString& l : lines_)
            if (l.endsWith(u'\r')) l.chop(1);
    }
    const QStringList& list() const { return lines_; }

private:
    QStringList lines_;
};
