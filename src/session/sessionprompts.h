#pragma once
// How the editing session talks to the author: one result type for every
// command that can fail, and one small interface for questions, error
// messages and file choices. The window answers with message boxes and
// dialogs; tests answer from a script.
#include <QString>
#include <QStringList>

// The outcome of a session command: ok, or the Russian message to show.
class SessionResult {
public:
    static SessionResult success() { return SessionResult(); }
    static SessionResult failure(const QString& message) {
        SessionResult r;
        r.ok_ = false;
        r.message_ = message;
        return r;
    }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const QString& message() const { return message_; }

private:
    bool ok_ = true;
    QString message_;
};

class SessionPrompts {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~SessionPrompts() = default;
    // A question with Да/Нет, and Отмена when withCancel.
    virtual Answer ask(const QString& text, bool withCancel) = 0;
    virtual void showError(const QString& text) = 0;
    // A file to open; empty when the author cancelled.
    virtual QString chooseFile(const QString& title, const QString& folder, const QStringList& filters) = 0;
};
