// The I/O component's job queue: the rule that decides whether a job is queued, the workers
// that run queued jobs one after another, and the roads by which a job reaches the GUI.
#include "imaging/io/zazodedio_threads.h"
#include "imaging/codecs/iecodecwork.h"

#include "imaging/io/zazodedio.h"
#include "imaging/view/zazodedview.h"
#include "platform/sys/GuiThread.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

// The component whose job the calling thread runs, and that job; nil outside jobs.
struct TRunningJob {
    const TZazodEdIO* Owner = nullptr;
    TIEIOThread* Job = nullptr;
};
thread_local TRunningJob tRunning;

// The bitmap a load job reads into for Shared: stored and laid out as Shared, so that the reader
// makes the choices it makes loading into Shared directly (an image owning a platform bitmap
// takes 16-bit gray as 8-bit and refuses a format that bitmap cannot hold), and the storages the
// handover swaps leave Shared's settings as they were, whatever loads came before. A caller's
// platform bitmap takes a copy at the handover instead, so the job reads beside it. Kept, the
// storage the previous handover swapped out, serves again when it is of that kind: a load of the
// same size allocates nothing.
std::unique_ptr<TIEBitmap> JobImageLike(std::unique_ptr<TIEBitmap> Kept, const TIEBitmap& Shared) {
    const bool platformBitmap = Shared.Location() == ieTBitmap && !Shared.EncapsulatedTBitmap();
    if (!Kept || (Kept->Location() == ieTBitmap) != platformBitmap ||
        Kept->RowAlignment() != Shared.RowAlignment()) {
        Kept = std::make_unique<TIEBitmap>();
        Kept->ChangeLocation(ieMemory); // the storage whose row alignment can be set
        Kept->ChangeBitAlignment(Shared.RowAlignment());
        Kept->ChangeLocation(platformBitmap ? ieTBitmap : ieFile);
    }
    Kept->FileThreshold = Shared.FileThreshold;
    Kept->MonoReduction = Shared.MonoReduction;
    Kept->BlockAllocator = Shared.BlockAllocator;
    return Kept;
}

} // namespace

bool TZazodEdIO::IsInsideAsyncThread() const {
    return tRunning.Owner == this;
}

TIEIOThread* TZazodEdIO::CurrentJob() const {
    return tRunning.Owner == this ? tRunning.Job : nullptr;
}

int32_t TZazodEdIO::ThreadCount() {
    std::lock_guard guard(fThreads->Lock);
    return int32_t(fThreads->Queue.size());
}

bool TZazodEdIO::QueueJob(TIEIOJobKind Kind, TIEIOJobImage Image, std::function<void()> Job) {
    if (!AsyncMode || OwnsIEBitmap() || IsInsideAsyncThread())
        return false;
    auto thread = std::make_unique<TIEIOThread>(Kind, Image, std::move(Job));
    thread->View = fAttachedView;
    thread->ViewHasParent = fAttachedView && fAttachedView->parentWidget();
    TIEIOThread* job = thread.get();
    std::lock_guard guard(fThreads->Lock);
    JoinEndedThreads();
    fThreads->Queue.push_back(std::move(thread));
    job->Thread = std::thread([this, job] { RunJob(job); });
    return true;
}

void TZazodEdIO::JoinEndedThreads() {
    // Called under the lock; an ended thread has left the component, joining it is quick.
    for (std::thread& ended : fThreads->Ended)
        ended.join();
    fThreads->Ended.clear();
}

void TZazodEdIO::RunJob(TIEIOThread* Job) {
    {
        // One job at a time, in queue order.
        std::unique_lock guard(fThreads->Lock);
        Job->ThreadId = std::this_thread::get_id();
        fThreads->Changed.wait(guard, [&] { return fThreads->Queue.front().get() == Job; });
    }
    tRunning = {this, Job};
    try {
        BeginJobImage(Job->Image);
        Job->Job();
    } catch (...) {
        Aborting = true;
    }
    try {
        // A job that ended before handing its image over leaves the shared image as it was.
        EndJobImage();
    } catch (...) {
        Aborting = true;
    }
    tRunning = {};
    {
        std::lock_guard guard(fThreads->Lock);
        auto& queue = fThreads->Queue;
        const auto it = std::find_if(queue.begin(), queue.end(),
                                     [&](const auto& queued) { return queued.get() == Job; });
        fThreads->Ended.push_back(std::move(Job->Thread));
        queue.erase(it);
        fThreads->Changed.notify_all();
    }
    // A GUI thread in WaitThreads wakes at once (the component may be gone from here on).
    platform::WakeGuiWaiters();
}

void TZazodEdIO::WaitThreads(bool SetAbort) {
    // A job cannot wait for itself.
    if (IsInsideAsyncThread())
        return;
    // The jobs own Aborting while they run: the request goes to them through the queue.
    if (SetAbort)
        fThreads->AbortRequest = true;
    const auto ended = [this] {
        ResumeThreads();
        std::lock_guard guard(fThreads->Lock);
        return fThreads->Queue.empty();
    };
    if (platform::IsGuiThread()) {
        // Jobs may need the GUI thread (a handover, a call into the view) while it waits; a
        // job that ends wakes it.
        platform::WaitServingGuiCalls(ended, std::chrono::milliseconds::max(),
                                      platform::TGuiWaitWake::Announced);
    } else {
        // Once: a job that ends wakes this thread, and waking the jobs again at every turn
        // would keep two such waiters waking each other.
        ResumeThreads();
        std::unique_lock guard(fThreads->Lock);
        fThreads->Changed.wait(guard, [&] { return fThreads->Queue.empty(); });
    }
    std::lock_guard guard(fThreads->Lock);
    JoinEndedThreads();
    if (SetAbort) {
        Aborting = true;
        fThreads->AbortRequest = false;
    }
}

void TZazodEdIO::ResumeThreads() {
    std::lock_guard guard(fThreads->Lock);
    fThreads->Changed.notify_all();
}

bool TZazodEdIO::CheckAbort() {
    if (fThreads->AbortRequest)
        Aborting = true;
    return Aborting;
}

// ---- the job's image ----

void TZazodEdIO::BeginJobImage(TIEIOJobImage Image) {
    if (Image == iojReads)
        return;
    std::unique_ptr<TIEBitmap> own = std::move(fJobImage);
    platform::CallInGuiThread([&] {
        if (!fIEBitmap)
            return;
        own = JobImageLike(std::move(own), *fIEBitmap);
        // A load that gives the job's bitmap no image of its own hands nothing over.
        fJobImageChanges = own->ImageChanges();
        if (Image == iojLoadsOverShared) {
            // The load writes over the shared image as it stands: its pixels where the load
            // reads none, its palette and alpha channel, never the pixels of an image two
            // loads back.
            own->AssignKeepingStorage(fIEBitmap);
        } else if (fIEBitmap->HasAlphaChannel()) {
            // Stands for the shared image's alpha channel: a load that drops it before failing
            // drops the shared one at the handover. The next Allocate makes the storage anew,
            // which frees it: no image the load makes keeps it.
            own->EnsureAlphaChannel();
            own->ReallocateNext = true;
        }
        fJobShared = fIEBitmap;
        fIEBitmap = own.get();
    });
    if (fJobShared)
        fJobImage = std::move(own);
}

void TZazodEdIO::HandOverJobImage() {
    if (!fJobShared)
        return;
    // The storages swap: the shared image takes the loaded one, the job's bitmap keeps the old
    // one for the next load. A shared image over a platform bitmap it does not own takes a copy
    // instead: that bitmap stays the caller's, and is never the next job's scratch storage.
    // A load that failed before making an image leaves the shared one as that failure leaves an
    // image loaded into directly (the job's bitmap holds only the storage kept from an older
    // one): as it was, less its alpha channel when the load dropped the one standing for it.
    const bool made = fJobImage->ImageChanges() != fJobImageChanges;
    platform::CallInGuiThread([&] {
        if (!made) {
            if (!fJobImage->HasAlphaChannel())
                fJobShared->RemoveAlphaChannel(false, 0);
        } else if (fJobShared->EncapsulatedTBitmap()) {
            // As a reader hands its image to a platform bitmap: a format that bitmap cannot
            // hold arrives converted, never as an empty image passed off as loaded.
            TIEProgressRecord progress = NewProgress(false);
            IEAssignReadImage(*fJobImage, *fJobShared, progress);
        } else {
            TIEBitmap old;
            fJobShared->TransferImageTo(&old);
            fJobImage->TransferImageTo(fJobShared);
            old.TransferImageTo(fJobImage.get());
        }
        fIEBitmap = std::exchange(fJobShared, nullptr);
    });
    // The kept storage is bare pixels (the old image's alpha channel goes), and a load of the
    // same size and format writes into it: the transfers above marked it for reallocation,
    // which would free and fault in the whole image again.
    fJobImage->RemoveAlphaChannel(false, 0);
    if (fJobImage->Location() == ieMemory)
        fJobImage->ReallocateNext = false;
}

void TZazodEdIO::EndJobImage() {
    if (!fJobShared)
        return;
    platform::CallInGuiThread([&] { fIEBitmap = std::exchange(fJobShared, nullptr); });
}

void TZazodEdIO::SetWorkImage(TIEBitmap* Image) {
    // While a load holds its own bitmap the new image is where it is to be handed over.
    if (fJobShared)
        fJobShared = Image;
    else if (fIEBitmap != Image)
        fIEBitmap = Image;
}

// ---- the roads to the GUI ----

void TZazodEdIO::WithView(const std::function<void(TIEView&)>& Call) {
    if (TIEIOThread* job = CurrentJob()) {
        if (job->View)
            platform::PostToGuiThread([view = job->View, Call] {
                if (view)
                    Call(*view);
            });
        return;
    }
    if (fAttachedView)
        Call(*fAttachedView);
}

void TZazodEdIO::RunViewWork(const std::function<void()>& Work) {
    const bool ofJob = IsInsideAsyncThread();
    platform::CallInGuiThread([&] {
        if (!ofJob)
            return Work();
        // A load's own bitmap steps aside: the image worked on is the handover target, which
        // follows the view (SetWorkImage) and comes back as the target afterwards, also when
        // Work raises.
        TIEBitmap* own =
            fJobShared ? std::exchange(fIEBitmap, std::exchange(fJobShared, nullptr)) : nullptr;
        ++fJobViewWork;
        struct TRestore {
            TZazodEdIO& IO;
            TIEBitmap* Own;
            ~TRestore() {
                --IO.fJobViewWork;
                if (Own)
                    IO.fJobShared = std::exchange(IO.fIEBitmap, Own);
            }
        } restore{*this, own};
        Work();
        if (own)
            own->Assign(fIEBitmap);
    });
}

bool TZazodEdIO::PostViewMessage(int32_t Message, int32_t WParam) {
    const TIEIOThread* job = CurrentJob();
    if (!job || !job->ViewHasParent)
        return false;
    // Only a TZazodEdView handles the messages; the caller calls the handlers itself otherwise.
    auto* view = dynamic_cast<TZazodEdView*>(job->View.data());
    if (!view)
        return false;
    IEPostViewMessage(view, Message, WParam);
    return true;
}

} // namespace imaging
