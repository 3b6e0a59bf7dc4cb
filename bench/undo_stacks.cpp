// The undo stacks: pushing and restoring a 6000 x 4000 24-bit image snapshot (a temporary file)
// against writing and reading the same 72 MB with write and read to a file in the same folder,
// the floor for a file-backed copy; and a layers push and restore of 100 layers without pixels.
//
// Bulk writes into a file-backed image against the earlier write they replace, kept here as it
// was: a file whose descriptor stays open for the image's life, written with pwritev (rows) or
// copied through its mapping (file to file). The first undo snapshot and a raw bulk write of an
// image of 36 MB and of 144 MB, and a copy of one file-backed image into another.
#include "BenchPeers.h"
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/ielibrary_units.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace imaging;

// Measures snapshots and bulk file writes against plain system calls and against a second file
// buffer defined here. Scenes are built on first use and kept in statics, so the benchmarks share
// images and, for the large one, its undo stack. Most loops drop the previous round's file or
// snapshot with the timer paused, then time the creation of a new one. Registration order matters:
// File_Read reads the file that File_Write leaves behind. The table in main pairs the results by
// benchmark name.
constexpr int kWidth = 6000, kHeight = 4000, kLayers = 100;

// Holds the same pixels twice: in the processor's image for the undo benchmarks, and as one
// contiguous block for the plain write and read.
struct ImageScene {
    TZazodEdProc proc;
    std::vector<uint8_t> raw; // the image's bytes, for the file floor

    ImageScene() {
        TIEBitmap& image = *proc.IEBitmap();
        image.Allocate(kWidth, kHeight, ie24RGB);
        uint32_t r = 1;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.GetScanline(y);
            for (int x = 0; x < kWidth * 3; ++x) {
                // A linear congruential generator modulo 2^32 fills the image with noise. The top
                // byte is taken because the low bits of such a generator repeat after short
                // periods. From r = 1 the first state is 0x41C67EA6, so the first byte is 0x41 =
                // 65.
                r = r * 1103515245u + 12345u;
                row[x] = uint8_t(r >> 24);
            }
        }
        raw.resize(size_t(image.RowLen()) * kHeight);
        // Copied row by row, so raw does not depend on how the bitmap lays its rows out in memory.
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(image.GetScanline(y), image.RowLen(),
                        raw.begin() + ptrdiff_t(y) * image.RowLen());
        // Leaves a snapshot on the stack, so Undo_ImageRestore has one to restore even when
        // Undo_ImagePush has not run.
        proc.SaveUndo(ieuImage);
    }
};

// Built on the first call and reused, since the benchmark library may call each function several
// times. The callers fetch it before their timed loops, which keeps the construction out of the
// figures.
ImageScene& TheImage() {
    static ImageScene scene;
    return scene;
}

void Undo_ImagePush(benchmark::State& State) {
    ImageScene& scene = TheImage();
    for (auto _ : State) {
        State.PauseTiming();
        // Emptied with the timer paused, so each timed push starts from an empty stack. The last
        // push stays there for later benchmarks.
        scene.proc.ClearAllUndo();
        State.ResumeTiming();
        scene.proc.SaveUndo(ieuImage);
    }
}

void Undo_ImageRestore(benchmark::State& State) {
    ImageScene& scene = TheImage();
    // Nothing is pushed between iterations, so this relies on Undo(false) leaving the snapshot in
    // place.
    for (auto _ : State)
        scene.proc.Undo(false);
}

void File_Write(benchmark::State& State) {
    ImageScene& scene = TheImage();
    const std::string name = bench::File("floor.raw");
    for (auto _ : State) {
        // The last round's file goes untimed, as the last snapshot does on our side.
        State.PauseTiming();
        ::unlink(name.c_str());
        State.ResumeTiming();
        const int handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        size_t done = 0;
        // write may accept fewer bytes than asked, so the loop continues from what was taken; an
        // error or a zero count ends it.
        while (done < scene.raw.size()) {
            const ssize_t n = ::write(handle, scene.raw.data() + done, scene.raw.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(handle);
    }
}

// Reads floor.raw as the last iteration of File_Write left it, so that benchmark has to run first.
void File_Read(benchmark::State& State) {
    ImageScene& scene = TheImage();
    const std::string name = bench::File("floor.raw");
    // Allocated and zeroed once before the loop, so the first touch of its pages is not timed.
    std::vector<uint8_t> back(scene.raw.size());
    for (auto _ : State) {
        const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        while (done < back.size()) {
            const ssize_t n = ::read(handle, back.data() + done, back.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(handle);
        // Makes the buffer's address count as used, so the compiler cannot treat the result as
        // unneeded.
        benchmark::DoNotOptimize(back.data());
    }
}

void Undo_LayersPushRestore(benchmark::State& State) {
    // The image is only 32 x 32, which keeps pixel work small beside the handling of the layers.
    // The loop below counts layers the view already has, so the total is kLayers.
    TZazodEdView view;
    view.GetImageBitmap()->Allocate(32, 32, ie24RGB);
    while (view.GetLayerCount() < kLayers)
        view.AddLayer();
    TZazodEdProc& proc = *view.GetAttachedProc();
    for (auto _ : State) {
        proc.SaveUndo(ieuLayer);
        proc.Undo(false);
    }
}

// The earlier temporary file of an image: unlinked at once, its descriptor held until Close,
// rows written in bulk with pwritev, a file copied into another through their mappings.
class TEarlierFileBuffer {
public:
    ~TEarlierFileBuffer() { Close(); }

    // Returns true only with the file both reserved and mapped; the failure paths leave no
    // descriptor open. An earlier file has to be released with Close first, because the handle and
    // mapping are overwritten here.
    bool AllocateFile(const std::string& Folder, int64_t Size) {
        struct statvfs info {};
        // Requires 128,000,000 bytes to stay free beyond the file itself: a 36,000,000-byte image
        // needs at least 164,000,000 available.
        if (::statvfs(Folder.c_str(), &info) != 0 ||
            int64_t(info.f_bavail) * int64_t(info.f_frsize) - 128000000 < Size)
            return false;
        const std::string name = Folder + "/IMG-EARLIER.tmp";
        // O_EXCL refuses an existing name. The unlink right after frees the name again, which lets
        // FileCopy_Earlier hold two of these buffers in the same folder at once.
        fHandle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fHandle < 0)
            return false;
        ::unlink(name.c_str());
        void* mapping = MAP_FAILED;
        // Reserving the blocks first gives the file its full size; storing through a mapping
        // beyond the end of a file, or into a hole on a full disk, raises SIGBUS. If the
        // reservation fails, mapping keeps MAP_FAILED and both failures share the exit below.
        if (::posix_fallocate(fHandle, 0, Size) == 0)
            mapping = ::mmap(nullptr, size_t(Size), PROT_READ | PROT_WRITE, MAP_SHARED, fHandle, 0);
        if (mapping == MAP_FAILED) {
            Close();
            return false;
        }
        // Set only after the check, so fMapping is either null or a valid mapping, which is what
        // Close tests.
        fMapping = static_cast<uint8_t*>(mapping);
        fSize = Size;
        return true;
    }

    // Writes blocks of equal Length one after another from Offset. Whatever pwritev does not
    // complete is finished through the mapping, which shows the same file contents because it is
    // MAP_SHARED.
    void WriteBlocks(int64_t Offset, const std::vector<const uint8_t*>& Blocks, int64_t Length) {
        const auto count = int64_t(Blocks.size());
        // pwritev rejects more than IOV_MAX entries per call. Where that is 1024, the 3000 rows of
        // the 36 MB image go out as 1024, 1024 and 952.
        constexpr int64_t kBatch = IOV_MAX;
        std::vector<iovec> batch(size_t(std::min(count, kBatch)));
        int64_t done = 0;
        while (done < count) {
            const int64_t n = std::min(count - done, kBatch);
            for (int64_t i = 0; i < n; ++i)
                batch[size_t(i)] = {const_cast<uint8_t*>(Blocks[size_t(done + i)]), size_t(Length)};
            // A short write counts as a failure of the whole batch: done is not advanced, so the
            // loop below copies that batch again from its first block, over any part already
            // written.
            if (::pwritev(fHandle, batch.data(), int(n), Offset + done * Length) != n * Length)
                break;
            done += n;
        }
        for (; done < count; ++done)
            std::memcpy(fMapping + Offset + done * Length, Blocks[size_t(done)], size_t(Length));
    }

    // Both buffers must be mapped. The smaller size limits the copy, so neither mapping is
    // overrun.
    void CopyTo(TEarlierFileBuffer& Dest) {
        std::memmove(Dest.fMapping, fMapping, size_t(std::min(fSize, Dest.fSize)));
    }

    // Can be called repeatedly or on a buffer that never held a file, as the first round of each
    // benchmark does. With the name already unlinked, dropping the mapping and the descriptor lets
    // the system free the file's storage.
    void Close() {
        if (fMapping)
            ::munmap(fMapping, size_t(fSize));
        if (fHandle >= 0)
            ::close(fHandle);
        fMapping = nullptr;
        fHandle = -1;
        fSize = 0;
    }

private:
    // -1 stands for no file, since 0 is a valid descriptor.
    int fHandle = -1;
    uint8_t* fMapping = nullptr;
    int64_t fSize = 0;
};

// A 24-bit image of the benchmark's argument in MB (36 or 144, 4:3) in memory, with its rows.
struct SizedScene {
    TZazodEdProc proc;
    // Points into the image held by proc, so the rows are valid only while that image keeps its
    // storage.
    std::vector<const uint8_t*> rows;
    int64_t bytes = 0;

    explicit SizedScene(int Megabytes) {
        // 8000 x 6000 x 3 is 144,000,000 bytes and 4000 x 3000 x 3 is 36,000,000. Any argument
        // other than 144 gets the smaller size.
        const int width = Megabytes == 144 ? 8000 : 4000, height = width * 3 / 4;
        TIEBitmap& image = *proc.IEBitmap();
        image.Allocate(width, height, ie24RGB);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = image.GetScanline(y);
            for (int x = 0; x < image.RowLen(); ++x)
                row[x] = uint8_t(x * 7 + y);
            rows.push_back(row);
        }
        // Widened before multiplying, so the product is computed in 64 bits.
        bytes = int64_t(image.RowLen()) * height;
    }
};

// Keeps one scene per argument. The map holds pointers, so a returned reference stays valid when
// another size is added.
SizedScene& TheImageOf(int Megabytes) {
    static std::map<int, std::unique_ptr<SizedScene>> scenes;
    auto& scene = scenes[Megabytes];
    if (!scene)
        scene = std::make_unique<SizedScene>(Megabytes);
    return *scene;
}

void Snapshot_First(benchmark::State& State) {
    SizedScene& scene = TheImageOf(int(State.range(0)));
    for (auto _ : State) {
        State.PauseTiming();
        // Clearing is untimed, so each timed SaveUndo is the first snapshot on an empty stack.
        scene.proc.ClearAllUndo();
        State.ResumeTiming();
        scene.proc.SaveUndo(ieuImage);
    }
    // Drops the last snapshot, so it does not take up space during the benchmarks that follow.
    scene.proc.ClearAllUndo();
}

void BulkWrite_Now(benchmark::State& State) {
    SizedScene& scene = TheImageOf(int(State.range(0)));
    TIEFileBuffer buffer;
    for (auto _ : State) {
        State.PauseTiming();
        // Releasing the previous round's file is untimed, while creating the new one is timed
        // together with the write.
        buffer.Close();
        State.ResumeTiming();
        buffer.AllocateFile("IMG", scene.bytes);
        // Total bytes divided by the row count gives the row length: 36,000,000 / 3000 = 12,000.
        buffer.WriteBlocks(0, scene.rows, scene.bytes / int64_t(scene.rows.size()));
    }
}

// Same steps and timing as BulkWrite_Now, so the two differ only in the buffer class and how the
// file is named.
void BulkWrite_Earlier(benchmark::State& State) {
    SizedScene& scene = TheImageOf(int(State.range(0)));
    TEarlierFileBuffer buffer;
    for (auto _ : State) {
        State.PauseTiming();
        buffer.Close();
        State.ResumeTiming();
        buffer.AllocateFile(bench::gFolder, scene.bytes);
        buffer.WriteBlocks(0, scene.rows, scene.bytes / int64_t(scene.rows.size()));
    }
}

void FileCopy_Now(benchmark::State& State) {
    SizedScene& scene = TheImageOf(int(State.range(0)));
    TIEFileBuffer source, copy;
    // The source is filled once before the loop; only the creation of the destination and the copy
    // are timed.
    source.AllocateFile("IMG", scene.bytes);
    source.WriteBlocks(0, scene.rows, scene.bytes / int64_t(scene.rows.size()));
    for (auto _ : State) {
        State.PauseTiming();
        copy.Close();
        State.ResumeTiming();
        copy.AllocateFile("IMG", scene.bytes);
        source.CopyTo(copy, 0, scene.bytes);
    }
}

void FileCopy_Earlier(benchmark::State& State) {
    SizedScene& scene = TheImageOf(int(State.range(0)));
    TEarlierFileBuffer source, copy;
    source.AllocateFile(bench::gFolder, scene.bytes);
    source.WriteBlocks(0, scene.rows, scene.bytes / int64_t(scene.rows.size()));
    for (auto _ : State) {
        State.PauseTiming();
        // Closed each round so that the copy goes into a newly allocated file instead of pages
        // already in use.
        copy.Close();
        State.ResumeTiming();
        copy.AllocateFile(bench::gFolder, scene.bytes);
        source.CopyTo(copy);
    }
}

} // namespace

// Benchmarks run in the order registered here by default, which puts File_Write ahead of
// File_Read.
BENCHMARK(Undo_ImagePush)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(File_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Undo_ImageRestore)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(File_Read)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Undo_LayersPushRestore)->Apply(bench::RepeatedProcessCPU)->Unit(benchmark::kMicrosecond);
// Each Arg becomes part of the name, as in Snapshot_First/36, and the ratio table in main uses
// those names.
BENCHMARK(Snapshot_First)->Arg(36)->Arg(144)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(BulkWrite_Now)->Arg(36)->Arg(144)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(BulkWrite_Earlier)->Arg(36)->Arg(144)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(FileCopy_Now)->Arg(36)->Arg(144)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(FileCopy_Earlier)->Arg(36)->Arg(144)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    // The snapshots' temporary files go where the floor's file goes.
    program.MakeFixtures = [] { IETempDirectory = bench::gFolder; };
    // BulkWrite_Now against BulkWrite_Earlier compares the file buffers alone; the Snapshot_First
    // rows also include whatever else SaveUndo does.
    program.Ratios = {
        {"image snapshot push", "Undo_ImagePush", "File_Write"},
        {"image snapshot restore", "Undo_ImageRestore", "File_Read"},
        {"first snapshot 36 MB against the earlier write", "Snapshot_First/36",
         "BulkWrite_Earlier/36"},
        {"first snapshot 144 MB against the earlier write", "Snapshot_First/144",
         "BulkWrite_Earlier/144"},
        {"bulk write 36 MB against the earlier write", "BulkWrite_Now/36", "BulkWrite_Earlier/36"},
        {"bulk write 144 MB against the earlier write", "BulkWrite_Now/144",
         "BulkWrite_Earlier/144"},
        {"file copy 36 MB against the earlier copy", "FileCopy_Now/36", "FileCopy_Earlier/36"},
        {"file copy 144 MB against the earlier copy", "FileCopy_Now/144", "FileCopy_Earlier/144"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
