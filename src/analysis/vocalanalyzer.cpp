/*
 * Runs vocal::analyzeVocal on a new std::thread for each start and reports back on the object's
 * own thread. Each run has a shared Job: the analysis polls its cancel flag, and its done flag
 * lets reapEnded join the thread without blocking. Progress and the result are posted with queued
 * invokeMethod calls. Each posted lambda compares its job with job_, so a run that was cancelled
 * or replaced reports nothing. job_ is the one live run; workers_ keeps every thread not yet
 * joined.
 */
#include "vocalanalyzer.h"

#include <QMetaObject>

// Shared by the object and one worker thread; lastPercent holds the last percent posted, -1 before
// the first.
struct VocalAnalyzer::Job {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<int> lastPercent{-1};
};

VocalAnalyzer::VocalAnalyzer(QObject* parent) : QObject(parent) {}

// Cancelling first makes the running analysis stop at its next check, so the joins that follow end
// soon; joining every worker is what keeps the captured self valid inside them.
VocalAnalyzer::~VocalAnalyzer() {
    cancel();
    joinOld();
}

void VocalAnalyzer::joinOld() {
    for (auto& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    workers_.clear();
}

void VocalAnalyzer::reapEnded() {
    // Workers that have ended are joined now; the others later.
    for (auto it = workers_.begin(); it != workers_.end();) {
        // done is the worker's last store, made after its result is posted, so this join returns
        // at once.
        if (it->job->done.load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void VocalAnalyzer::cancel() {
    if (job_) job_->cancel.store(true);
    // With job_ reset, any progress or result still queued for the old job fails the job_ == job
    // test and is dropped.
    job_.reset();
    running_ = false;
}

void VocalAnalyzer::clear() {
    cancel();
    reapEnded();
    track_ = vocal::VocalTrack{};
}

void VocalAnalyzer::start(const QByteArray& minus, const QByteArray& plus, const vocal::AnalysisOptions& options) {
    // A cancelled worker stops at its next check; it is joined later so the
    // GUI thread never waits for it here.
    cancel();
    reapEnded();
    track_ = vocal::VocalTrack{};
    auto job = std::make_shared<Job>();
    job_ = job;
    running_ = true;
    VocalAnalyzer* self = this;  // outlives the worker: the destructor joins it
    Worker worker;
    worker.job = job;
    worker.thread = std::thread([self, job, minus, plus, options] {
        auto result = std::make_shared<vocal::VocalTrack>();
        QString error;
        const bool ok = vocal::analyzeVocal(minus, plus, *result, &error, options, &job->cancel, [&](double f) {
            const int pct = int(f * 100);
            // Posts only when the whole percent changes: 0.421 and 0.428 both give 42, so only the
            // first posts.
            if (pct == job->lastPercent.exchange(pct)) return;
            QMetaObject::invokeMethod(
                self,
                [self, job, pct] {
                    if (self->job_ == job) emit self->progress(pct);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            self,
            [self, job, ok, error, result] {
                if (self->job_ != job) return;
                self->running_ = false;
                self->job_.reset();
                if (ok) {
                    self->track_ = std::move(*result);
                    emit self->finished();
                } else {
                    emit self->failed(error);
                }
            },
            Qt::QueuedConnection);
        // Set only after the final post, so reapEnded never joins a thread that still has work
        // left.
        job->done.store(true);
    });
    workers_.push_back(std::move(worker));
}
