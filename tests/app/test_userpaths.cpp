// Every reader of a path the user chose opens regular files only and never
// blocks: a FIFO, a folder, a loop of symbolic links and a device given in
// place of a song, a lyric file, a container, the settings file, the recovery
// file or a dictionary are refused at once.
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"
#include "mp3lyrics.h"
#include "oxtarchive.h"
#include "recoveryfile.h"
#include "settings.h"
#include "spelldictionaries.h"
#include "textlines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum Kind { Fifo, Folder, LinkLoop, Device };

const char* kindName(Kind k) {
    switch (k) {
    case Fifo: return "FIFO";
    case Folder: return "folder";
    case LinkLoop: return "symlink loop";
    case Device: return "device";
    }
    return "?";
}

// Makes a special file of that kind at path.
bool makeSpecial(Kind kind, const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    switch (kind) {
    case Fifo: return ::mkfifo(p.constData(), 0644) == 0;
    case Folder: return ::mkdir(p.constData(), 0755) == 0;
    case LinkLoop: {
        const QByteArray other = p + ".loop";
        return ::symlink(other.constData(), p.constData()) == 0 && ::symlink(p.constData(), other.constData()) == 0;
    }
    case Device: return ::symlink("/dev/zero", p.constData()) == 0;
    }
    return false;
}

// A reader given the special file; true when it refused it (nothing loaded).
struct Reader {
    const char* name;
    const char* fileName;
    std::function<bool(const QString& path)> refuses;
};

// Runs f in a child process; the child must finish within the deadline.
// Returns the child's exit code, or -1 when it had to be killed.
int runWithDeadline(const std::function<bool()>& f, std::chrono::milliseconds deadline) {
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        bool ok = false;
        try {
            ok = f();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

TEST(UserPaths, EveryReaderRefusesSpecialFilesWithoutBlocking) {
    const std::vector<Reader> readers = {
        {"lyrics inside a song", "song.mp3",
         [](const QString& p) {
             lyrics3::TID3v1Tag tag;
             return !tag.LoadFromFile(p) && mp3lyrics::readMp3Lyrics(p).isEmpty();
         }},
        {"lyric file", "words.elyr",
         [](const QString& p) {
             LyricTimeline t;
             t.appendLyric("kept", 1, 1);
             loadLyricFile(t, p);
             return t.countLyric() == 1;
         }},
        {"binary lyric file", "words.lyr",
         [](const QString& p) {
             LyricTimeline t;
             readBinaryLyrics(t, p);
             return t.isEmpty();
         }},
        {"lyric files beside a song", "beside.lrc",
         [](const QString& p) {
             LyricTimeline t;
             StringListLines m;
             return !loadCompanionLyrics(t, m, QString(p).replace(".lrc", ".mp3"), QString()) && t.isEmpty();
         }},
        {"song container", "song.pro+",
         [](const QString& p) {
             TEProFile f;
             try {
                 f.loadEproFile(p);
             } catch (const UserError&) {
                 return TEProFile::GetTextForFind(p).isEmpty();
             }
             return false;
         }},
        {"settings file", "quindoEdit.ini",
         [](const QString& p) {
             Settings s;
             return !s.load(p) && s == Settings();
         }},
        {"recovery file", "recovery.qlyr",
         [](const QString& p) {
             recovery::Snapshot s;
             return !recovery::read(p, s);
         }},
        {"dictionary archive", "dict.oxt",
         [](const QString& p) {
             oxt::ZipArchive zip;
             return !zip.open(p);
         }},
        {"folder of dictionary archives", "dict2.oxt",
         [](const QString& p) {
             SpellDictionaries d;
             return d.ReadFolder(QFileInfo(p).absolutePath()) == 0;
         }},
        {"the shared reader", "any.bin",
         [](const QString& p) {
             QByteArray out;
             QString error;
             return !fileio::readWholeFile(p, out, 1 << 20, &error) && !error.isEmpty();
         }},
    };
    for (const Kind kind : {Fifo, Folder, LinkLoop, Device}) {
        for (const Reader& r : readers) {
            SCOPED_TRACE(std::string(kindName(kind)) + " as " + r.name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = dir.filePath(QString::fromLatin1(r.fileName));
            ASSERT_TRUE(makeSpecial(kind, path));
            if (QString::fromLatin1(r.fileName).endsWith(".lrc")) {
                // The song itself is a plain file; the lyric file beside it is special.
                QFile song(QString(path).replace(".lrc", ".mp3"));
                ASSERT_TRUE(song.open(QIODevice::WriteOnly));
            }
            const int code = runWithDeadline([&] { return r.refuses(path); }, std::chrono::seconds(5));
            EXPECT_NE(code, -1) << "the reader blocked";
            EXPECT_EQ(code, 0) << "the reader did not refuse the path";
        }
    }
}

TEST(UserPaths, TheSharedReaderSaysWhyAndStillOpensRegularFiles) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QFile f;
    QString error;
    EXPECT_FALSE(fileio::openRegularFile(f, fifo, &error));
    EXPECT_EQ(error, QStringLiteral("Это не обычный файл: ") + fifo);
    EXPECT_FALSE(fileio::openRegularFile(f, dir.path(), &error));
    EXPECT_EQ(error, QStringLiteral("Это не обычный файл: ") + dir.path());
    EXPECT_FALSE(fileio::openRegularFile(f, dir.filePath("missing"), &error));
    EXPECT_EQ(error, QStringLiteral("файл не найден"));

    const QString plain = dir.filePath("plain.txt");
    ASSERT_TRUE(fileio::writeFileAtomically(plain, "hello"));
    const QString link = dir.filePath("link.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(plain).constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& p : {plain, link}) {
        QFile r;
        ASSERT_TRUE(fileio::openRegularFile(r, p, &error)) << error.toStdString();
        EXPECT_EQ(r.readAll(), "hello");
    }
    EXPECT_TRUE(fileio::isRegularFile(link));
    EXPECT_FALSE(fileio::isRegularFile(fifo));
    // A write through the link replaces the file it points to and keeps the link.
    ASSERT_TRUE(fileio::writeFileAtomically(link, "bye"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QByteArray back;
    ASSERT_TRUE(fileio::readWholeFile(plain, back, 100));
    EXPECT_EQ(back, "bye");
}
