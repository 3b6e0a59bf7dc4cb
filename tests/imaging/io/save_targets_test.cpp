// File saves onto targets of every kind: what is on the disk afterwards, and what the component
// reported.
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace imaging;

namespace {

std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

void WriteAll(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    ::chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What a special file is, read without opening it (a pipe would block a reader): its type and
// permissions, its inode and its device numbers.
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "none";
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_rdev);
}

// Files larger than Bytes cannot be written while it lives, as on a full disk: a write past
// the limit fails (the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &fOld);
        fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = fOld;
        limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &fOld);
        std::signal(SIGXFSZ, fOldHandler);
    }

private:
    rlimit fOld{};
    void (*fOldHandler)(int);
};

class SaveTargets : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        fIO.IEBitmap()->Allocate(40, 30, ie24RGB);
        fIO.IEBitmap()->Fill(0x336699);
    }
    // Saves to Target as a file save (BMP, by the name) or as source text (mode 1 of the BMP
    // encoding); answers the text of the error raised, empty when none was.
    std::string Save(bool SourceText, const std::string& Target) {
        try {
            if (SourceText)
                fIO.SaveToSourceText(Target, iefBMP, 1);
            else
                fIO.SaveToFile(Target);
        } catch (const platform::EFCreateError& e) {
            return e.what();
        }
        return {};
    }

    TZazodEdIO fIO;
};

// Every kind of target, by each save that writes a file. A save that cannot happen raises the
// create error with the user's file name and the reason, leaves Aborting set and the old file
// as it was; no temporary file stays behind.
//
// A file is read-only when the system would not open it for writing, or when its permissions
// let nobody write it: the second rule stands also for a user the system lets write anything
// (the tests may run as such a user), as file tools treat such a file as protected.
TEST_F(SaveTargets, EachTargetKindBySaveKind) {
    struct Case {
        const char* Name;
        // Makes the target in Folder; answers its name.
        std::function<std::string(const std::string& Folder)> Make;
        // The error's reason; empty for a save that works.
        const char* Refusal;
        // The file the bytes go to, when not the target itself.
        const char* WrittenFile;
        mode_t Mode;
        bool FullDisk;
        // A pipe or device: compared by what it is, as reading it could block.
        bool Special = false;
    };
    const Case cases[] = {
        {"new file", [](const std::string& d) { return d + "/t.bmp"; }, "", nullptr, 0, false},
        {"plain file",
         [](const std::string& d) {
             WriteAll(d + "/t.bmp", "old", 0640);
             return d + "/t.bmp";
         },
         "", nullptr, 0640, false},
        {"read-only file",
         [](const std::string& d) {
             WriteAll(d + "/t.bmp", "old", 0444);
             return d + "/t.bmp";
         },
         "Permission denied", nullptr, 0444, false},
        {"symbolic link",
         [](const std::string& d) {
             WriteAll(d + "/real.bmp", "old", 0600);
             ::symlink("real.bmp", (d + "/t.bmp").c_str());
             return d + "/t.bmp";
         },
         "", "real.bmp", 0600, false},
        {"link to no file yet",
         [](const std::string& d) {
             ::symlink("later.bmp", (d + "/t.bmp").c_str());
             return d + "/t.bmp";
         },
         "", "later.bmp", 0, false},
        {"folder",
         [](const std::string& d) {
             QDir(QString::fromStdString(d)).mkpath("t.bmp/inside");
             return d + "/t.bmp";
         },
         "Is a directory", nullptr, 0, false},
        {"missing folder", [](const std::string& d) { return d + "/no/such/t.bmp"; },
         "No such file or directory", nullptr, 0, false},
        // Special files are never opened: a pipe nobody reads would block the save.
        {"named pipe",
         [](const std::string& d) {
             ::mkfifo((d + "/t.bmp").c_str(), 0666);
             return d + "/t.bmp";
         },
         "Not a regular file", nullptr, 0, false, true},
        {"link to a named pipe",
         [](const std::string& d) {
             ::mkfifo((d + "/pipe").c_str(), 0666);
             ::symlink("pipe", (d + "/t.bmp").c_str());
             return d + "/t.bmp";
         },
         "Not a regular file", "pipe", 0, false, true},
        // The null device's numbers; only a user allowed to make device nodes (root) can.
        {"device node",
         [](const std::string& d) {
             const std::string node = d + "/t.bmp";
             return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : "";
         },
         "Not a regular file", nullptr, 0, false, true},
        {"full disk",
         [](const std::string& d) {
             WriteAll(d + "/t.bmp", "old", 0644);
             return d + "/t.bmp";
         },
         "", nullptr, 0644, true},
    };
    // The permissions a plain new file gets here.
    const std::string probe = Path("probe");
    ::close(::open(probe.c_str(), O_WRONLY | O_CREAT, 0666));
    const mode_t newMode = ModeOf(probe);

    for (const bool sourceText : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (sourceText ? ", source text" : ", file"));
            const QString name = QString("%1-%2").arg(c.Name).arg(sourceText);
            ASSERT_TRUE(QDir(fDir.path()).mkdir(name));
            const std::string folder = Path(name);
            const std::string target = c.Make(folder);
            if (target.empty())
                continue; // this user cannot make such a target
            const QStringList before =
                QDir(QString::fromStdString(folder))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
            const std::string written = c.WrittenFile ? folder + "/" + c.WrittenFile : target;
            const std::string old = c.Special ? Identity(written) : ReadAll(written);

            fIO.Aborting = false;
            std::string error;
            if (c.FullDisk) {
                FileSizeLimit limit(64);
                error = Save(sourceText, target);
            } else {
                error = Save(sourceText, target);
            }
            const bool saved = std::string(c.Refusal).empty() && !c.FullDisk;
            if (std::string(c.Refusal).empty()) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_EQ(error, "Cannot create file \"" + target + "\". " + c.Refusal);
            }
            EXPECT_EQ(fIO.Aborting, !saved);
            const std::string now = c.Special ? Identity(written) : ReadAll(written);
            if (saved) {
                EXPECT_EQ(now.substr(0, 2), sourceText ? "//" : "BM");
                EXPECT_EQ(ModeOf(written), c.Mode ? c.Mode : newMode);
            } else {
                EXPECT_EQ(now, old);
                if (c.Mode) {
                    EXPECT_EQ(ModeOf(written), c.Mode);
                }
            }
            if (c.WrittenFile) {
                EXPECT_TRUE(QFileInfo(QString::fromStdString(target)).isSymLink());
            }
            // Nothing else appeared; only a link's new file where there was none.
            QStringList after =
                QDir(QString::fromStdString(folder))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
            after.removeAll(QString(c.WrittenFile ? c.WrittenFile : ""));
            QStringList expected = before;
            expected.removeAll(QString(c.WrittenFile ? c.WrittenFile : ""));
            if (!c.WrittenFile && saved && !expected.contains("t.bmp"))
                expected << "t.bmp";
            expected.sort();
            after.sort();
            EXPECT_EQ(after, expected);
        }
}

// A target that turns into something else while the save writes (another program makes a folder
// of its name): the new file cannot take its place, and the save is a failure, not a success.
TEST_F(SaveTargets, AFailedReplacementIsAFailedSave) {
    const std::string target = Path("t.tst");
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = 201;
    row->Extensions = "TST";
    row->WriteProc = [&](platform::TStream& s, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {
        s.WriteBuffer("new", 3);
        QDir(fDir.path()).mkpath("t.tst/inside");
    };
    IERegisterFileFormat(std::move(row));
    int finished = 0;
    fIO.OnFinishWork = [&](void*) { ++finished; };
    EXPECT_EQ(Save(false, target), "Cannot create file \"" + target + "\". Is a directory");
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(target + "/inside")).isDir());
    EXPECT_EQ(QDir(fDir.path()).entryList(QDir::Files).size(), 0);
    IEUnregisterFileFormat(201);
}

// Every format's file save onto a disk that fills up part way: at its first byte, half way
// and at its last byte (the size of the same save on a roomy disk). The save is a failure,
// raised or in Aborting, reported once; the old file of the format, which a save may add to,
// stays as it was and no temporary file stays behind.
TEST_F(SaveTargets, EveryFormatOntoAFullDisk) {
    fIO.IEBitmap()->Allocate(64, 48, ie24RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            fIO.IEBitmap()->WritePixel24(
                x, y, TIERGBPixel{uint8_t(x * 37 + y), uint8_t(y * 91 ^ x), uint8_t(x * y)});
    int finished = 0;
    fIO.OnFinishWork = [&](void*) { ++finished; };
    for (const char* ext : {"bmp", "ico", "ppm", "pgm", "pbm", "wbmp", "jpg", "tif", "gif", "png",
                            "tga", "pcx", "dcx", "psd", "jp2", "j2k", "ps", "pdf"}) {
        const std::string target = Path(QString("t.%1").arg(ext));
        fIO.Aborting = false;
        EXPECT_EQ(Save(false, target), "") << ext;
        ASSERT_FALSE(fIO.Aborting) << ext;
        const std::string old = ReadAll(target);
        ASSERT_FALSE(old.empty()) << ext;
        // A save that adds to the old file writes it out again first.
        const rlim_t size = rlim_t(old.size());
        for (const rlim_t limit : {rlim_t(0), size / 2, size - 1}) {
            SCOPED_TRACE(testing::Message() << ext << " onto a disk full after " << limit);
            fIO.Aborting = false;
            finished = 0;
            bool raised = false;
            {
                FileSizeLimit full(limit);
                try {
                    fIO.SaveToFile(target);
                } catch (const std::exception&) {
                    raised = true;
                }
            }
            EXPECT_TRUE(fIO.Aborting) << (raised ? "raised" : "not raised");
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(ReadAll(target), old);
        }
    }
    QStringList files = QDir(fDir.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 18) << files.join(" ").toStdString();
}

// Two saves of one target at once write beside it under names of their own, and a file of the
// user's that has the name a save once used is left alone.
TEST_F(SaveTargets, TemporaryNamesAreTheSavesOwn) {
    const std::string target = Path("t.bmp");
    WriteAll(target + ".vantrel-save", "the user's");
    TZazodEdIO other;
    other.IEBitmap()->Allocate(3, 3, ie24RGB);
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = 202;
    row->Extensions = "TSU";
    // While the first save writes, a second one of the same target runs to its end.
    row->WriteProc = [&](platform::TStream& s, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {
        other.SaveToFile(target);
        EXPECT_FALSE(other.Aborting);
        s.WriteBuffer("first", 5);
    };
    IERegisterFileFormat(std::move(row));
    ::symlink("t.bmp", Path("t.tsu").c_str());
    EXPECT_EQ(Save(false, Path("t.tsu")), "");
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(ReadAll(target), "first");
    EXPECT_EQ(ReadAll(target + ".vantrel-save"), "the user's");
    EXPECT_EQ(QDir(fDir.path()).entryList(QDir::Files | QDir::System).size(), 3);
    IEUnregisterFileFormat(202);
}

} // namespace
