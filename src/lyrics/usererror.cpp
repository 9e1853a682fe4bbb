#include "usererror.h"

#include "lyrictimeline.h"

#include <QLocale>

UserError::UserError(const QString& message, Kind kind)
    : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}

UserError UserError::tooManySyllables() {
    return UserError(QStringLiteral("Слишком много слогов: больше %1! Лирика не загружена.")
                         .arg(QLocale(QLocale::Russian).toString(LyricTimeline::kMaxSyllables)),
                     Kind::TooManySyllables);
}

QString UserError::messageFor(const QString& path) const {
    return kind_ == Kind::TooManySyllables ? message_ + u'\r' + path : message_;
}
