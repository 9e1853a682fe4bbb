#pragma once
// "Проиграть в плеере": hands the open song to the companion player.
#include <QString>

namespace playerlink {

// A running player listening on the local socket socketName gets "playfile-"
// and the path (UTF-8, ended by a zero byte); otherwise program is started
// with the path as its one argument (directly, never through a shell). False
// when the song file does not exist or the program cannot be started.
struct PlayerTarget {
    QString socketName = QStringLiteral("quindo-player");
    QString program = QStringLiteral("quindo");
    int connectTimeoutMs = 300;
};
bool playInPlayer(const QString& songFileName, const PlayerTarget& target = PlayerTarget());

}  // namespace playerlink
