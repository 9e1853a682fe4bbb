#pragma once
// SessionPrompts answered from a script: queued answers and file choices,
// every question and error message kept for the test to read.
#include "sessionprompts.h"

#include <QStringList>
#include <deque>

struct ScriptedPrompts : SessionPrompts {
    std::deque<Answer> answers;  // taken in order; Cancel when none is left
    QStringList files;           // taken in order; empty (cancelled) when none is left
    QStringList questions, errors, fileDialogs;

    Answer ask(const QString& text, bool withCancel) override {
        questions << text;
        if (answers.empty()) return withCancel ? Answer::Cancel : Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void showError(const QString& text) override { errors << text; }
    QString chooseFile(const QString& title, const QString& folder, const QStringList& filters) override {
        fileDialogs << (title + "|" + folder + "|" + filters.join(";;"));
        return files.isEmpty() ? QString() : files.takeFirst();
    }
};
