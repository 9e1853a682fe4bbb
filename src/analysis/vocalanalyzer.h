#pragma once
// Runs the vocal analysis of one song on a worker thread and reports on the
// thread that owns the object (the GUI thread): progress in percent, then the
// result. Starting again or cancelling drops the running analysis; its
// result is never reported.
#include "vocalanalysis.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class VocalAnalyzer : public QObject {
    Q_OBJECT
public:
    explicit VocalAnalyzer(QObject* parent = nullptr);
    ~VocalAnalyzer() override;

    // Analyses the encoded minus and plus (the plus may be empty).
    void start(const QByteArray& minus, const QByteArray& plus, const vocal::AnalysisOptions& options = {});
    void cancel();
    bool running() const { return running_; }
    const vocal::VocalTrack& track() const { return track_; }
    void clear();

signals:
    void progress(int percent);
    void finished();  // track() holds the result
    void failed(const QString& message);

private:
    struct Job;
    void joinOld();
    void reapEnded();

    struct Worker {
        std::thread thread;
        std::shared_ptr<Job> job;
    };
    std::shared_ptr<Job> job_;
    std::vector<Worker> workers_;
    vocal::VocalTrack track_;
    bool running_ = false;
};
