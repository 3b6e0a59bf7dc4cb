#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QPointer>

#include "imaging/view/ieview.h"

// The asynchronous jobs of the I/O component: one TIEIOThread a queued job, each on its own
// joined std::thread. The job is the method the caller called, called again on the worker,
// where the component sees that it runs inside one of its threads and works synchronously.
namespace imaging {

class TZazodEdIO;

// The kind of a queued job: the shape of the method called.
enum TIEIOJobKind : uint8_t {
    iojFileProc = 0,      // procedure (FileName)
    iojStreamProc = 1,    // procedure (Stream)
    iojFileFunc = 2,      // function (FileName): Integer, result dropped
    iojStreamFunc = 4,    // function (Stream): Integer, result dropped
    iojFileIntProc = 5,   // procedure (FileName, Integer)
    iojStreamIntProc = 6, // procedure (Stream, Integer)
    iojIntProc = 8,       // procedure (Integer)
    iojMetafileProc = 9,  // procedure (FileName, Integer, Boolean, Integer)
    iojURLProc = 10,      // procedure (URL)
};

// What a job reads and writes besides its arguments.
enum TIEIOJobImage : uint8_t {
    iojReads,           // reads the shared image (saves, header reads)
    iojLoads,           // loads into a bitmap of its own, handed over at the end
    iojLoadsOverShared, // as iojLoads, the own bitmap starting as a copy of the shared image
};

// One queued job. Created and queued on the caller's thread; runs on its own thread once every
// job queued before it on the same component has ended.
class TIEIOThread {
public:
    TIEIOThread(TIEIOJobKind Kind, TIEIOJobImage Image, std::function<void()> Job)
        : Kind(Kind), Image(Image), Job(std::move(Job)) {}

    const TIEIOJobKind Kind;
    const TIEIOJobImage Image;
    // The method with its arguments; the caller keeps a stream argument alive until the job
    // ends.
    const std::function<void()> Job;
    // The thread running the job, recorded when it starts (under the owner's lock).
    std::thread::id ThreadId;
    // The attached view when the job was queued, and whether it had a parent widget then: a job
    // reaches that view only through posted events and posted calls.
    QPointer<TIEView> View;
    bool ViewHasParent = false;
    std::thread Thread;
};

// The component's queue of jobs, guarded by Lock: the list (queue order; the front runs) and
// the ended threads still to be joined.
struct TIEIOThreads {
    // An abort asked for by WaitThreads while jobs run, taken by each job into the component's
    // Aborting on the job's own thread.
    std::atomic<bool> AbortRequest = false;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::unique_ptr<TIEIOThread>> Queue;
    std::vector<std::thread> Ended;
};

} // namespace imaging
