#pragma once
// Prompts a window test installs in place of the message boxes and the open
// dialog: each answer comes from the test's function, or the default.
#include "MainWindow.h"
#include "sessionprompts.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// A main window on a fresh folder of its own, whose prompts note every error
// and question and answer the questions with `reply`. Tests build on it.
class PromptedWindowTest : public ::testing::Test {
public:
    void openWindow() {
        ASSERT_TRUE(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);  // no recovery file in the user's own data folder
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [this](const QString& text) { errors << text; };
        promptsOf(*w).onAskYesNoCancel = [this](const QString& text) {
            questions << text;
            return reply;
        };
    }
    // Closing at the end of a test discards what it left unsaved.
    void TearDown() override {
        if (w) promptsOf(*w).onAskYesNoCancel = [](const QString&) { return SessionPrompts::Answer::No; };
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    QStringList errors, questions;
    SessionPrompts::Answer reply = SessionPrompts::Answer::Cancel;
};
