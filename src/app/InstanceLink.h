#pragma once
// One editor window per user: a second start hands its file (or nothing, to
// bring the window forward) to the window that is open, over a local socket,
// instead of opening a second window on the same recovery file.
#include <QObject>
#include <QString>

class QLocalServer;

class InstanceLink : public QObject {
    Q_OBJECT
public:
    // The socket name of this user's editor.
    static QString defaultName();
    // A second start: hands path (absolute; empty: only to bring the window
    // forward) to the editor listening on name. True when that editor took it.
    static bool handOver(const QString& name, const QString& path, int timeoutMs = 3000);

    explicit InstanceLink(QObject* parent = nullptr);
    ~InstanceLink() override;
    // The first start listens; a socket left by an editor that crashed is
    // taken over. False when another editor listens already.
    bool listen(const QString& name);

signals:
    // A later start asked for this file (empty: only to come forward).
    void fileRequested(const QString& path);

private:
    QLocalServer* server_;
};
