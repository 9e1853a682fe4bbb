#pragma once
// Prompts a window test installs in place of the message boxes and the open
// dialog: each answer comes from the test's function, or the default.
#include "MainWindow.h"
#include "sessionprompts.h"

#include <functional>
#include <memory>

struct WindowTestPrompts : SessionPrompts {
    std::function<Answer(const QString& text)> onAskYesNoCancel;  // default: Cancel
    std::function<Answer(const QString& text)> onAskYesNo;        // default: No
    std::function<void(const QString& text)> onError;             // default: ignored
    std::function<QString(const QString& title, const QString& folder, const QStringList& filters)> onChoose;

    Answer ask(const QString& text, bool withCancel) override {
        const auto& f = withCancel ? onAskYesNoCancel : onAskYesNo;
        if (f) return f(text);
        return withCancel ? Answer::Cancel : Answer::No;
    }
    void showError(const QString& text) override {
        if (onError) onError(text);
    }
    QString chooseFile(const QString& title, const QString& folder, const QStringList& filters) override {
        return onChoose ? onChoose(title, folder, filters) : QString();
    }
};

// The test prompts of a window, installed on first use.
inline WindowTestPrompts& promptsOf(MainWindow& w) {
    if (auto* p = dynamic_cast<WindowTestPrompts*>(w.installedPrompts())) return *p;
    auto owned = std::make_unique<WindowTestPrompts>();
    WindowTestPrompts& p = *owned;
    w.setPrompts(std::move(owned));
    return p;
}
