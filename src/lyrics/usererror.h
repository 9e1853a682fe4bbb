#pragma once
// The error every reader and writer raises for bad input and for a file it
// cannot read or write: message() is the text the user is shown, as it stands.
#include <QString>
#include <stdexcept>

class UserError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        // A source or a timeline with more syllables than a timeline may hold
        // (LyricTimeline::kMaxSyllables). Its message names no file.
        TooManySyllables,
    };

    explicit UserError(const QString& message, Kind kind = Kind::Other);
    // The one message for a source over the syllable limit, wherever it is met.
    static UserError tooManySyllables();

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    // The message shown for a failure on the file at path: a message that names
    // no file gets the path on a line of its own.
    QString messageFor(const QString& path) const;

private:
    QString message_;
    Kind kind_;
};
