#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"
#include "support/FileSystemShim.h"
#include "support/TestSupport.h"

using namespace platform;

TEST(Round, TiesGoToTheEvenNeighbour) {
    const std::pair<double, int64_t> cases[] = {{0.5, 0},
                                                {1.5, 2},
                                                {2.5, 2},
                                                {-0.5, 0},
                                                {-1.5, -2},
                                                {-2.5, -2},
                                                {0.49999, 0},
                                                {0.50001, 1},
                                                {3.7, 4},
                                                {-3.7, -4},
                                                {1e12 + 0.5, 1000000000000}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Round(value), expected) << value;
}

TEST(MulDiv, WideProductHalvesAwayFromZero) {
    const struct {
        int32_t a, b, c, expected;
    } cases[] = {{250, 1, 100, 3},
                 {-250, 1, 100, -3},
                 {249, 1, 100, 2},
                 {250, -1, 100, -3},
                 {250, 1, -100, -3},
                 {200, 30, 100, 60},
                 {2000000000, 3, 4, 1500000000},
                 {7, 1, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(Format, WritesThePatternsOfTheSystem) {
    const int64_t big = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(Format("%d", 42), "42");
    EXPECT_EQ(Format("%d", int64_t{-9000000000}), "-9000000000");
    EXPECT_EQ(Format("%d", big), "-9223372036854775808");
    EXPECT_EQ(Format("%d", uint8_t{200}), "200");
    EXPECT_EQ(Format("%u", std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(Format("%.2d:%.2d:%.2d.%.3d", 1, 2, 3, 4), "01:02:03.004");
    EXPECT_EQ(Format("%.2d", -5), "-05");
    EXPECT_EQ(Format("%.8X", 0xBEEFu), "0000BEEF");
    EXPECT_EQ(Format("%.8x", -1), "ffffffff");
    EXPECT_EQ(Format("%x", int64_t{-1}), "ffffffffffffffff");
    EXPECT_EQ(Format("%#x", 255), "0xff");
    EXPECT_EQ(Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
    EXPECT_EQ(Format("%s and %s", "one", std::string("two")), "one and two");
    EXPECT_EQ(Format("%.3s|%6s|%-6s|", "abcdef", "ab", "ab"), "abc|    ab|ab    |");
    EXPECT_EQ(Format("%.2f", 1.005), "1.00"); // 1.005 is stored as 1.00499...
    EXPECT_EQ(Format("%.1f %f", 2.25, 0.5), "2.2 0.500000");
    EXPECT_EQ(Format("%+.1f|%8.3f|%-8.1f|", 1.0, -3.14159, 2.0), "+1.0|  -3.142|2.0     |");
    EXPECT_EQ(Format("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(Format("%g", 0.0001), "0.0001");
    EXPECT_EQ(Format("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(Format("100%% of %s", "it"), "100% of it");
    EXPECT_EQ(Format("%ld %lld %hd", 1L, 2LL, 3), "1 2 3");
    EXPECT_EQ(Format("no conversions"), "no conversions");
}

TEST(Format, RefusesMismatchedArguments) {
    EXPECT_THROW(Format("%d"), Exception);
    EXPECT_THROW(Format("%d", "text"), Exception);
    EXPECT_THROW(Format("%s", 5), Exception);
    EXPECT_THROW(Format("%q", 5), Exception);
    EXPECT_THROW(Format("50%", 5), Exception);
}

TEST(StrUtils, ExtensionComesFromTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"clip.avi", ".avi"},   {"/home/u/clip.AVI", ".AVI"},
        {"/a.b/clip", ""},      {"C:\\a.b\\clip", ""},
        {"clip.tar.gz", ".gz"}, {"clip.", "."},
        {".hidden", ".hidden"}, {"", ""},
        {"/dir/", ""},          {"\\mixa_vtoa.wav", ".wav"},
        {"a/b.c/d.e", ".e"}};
    for (const auto& [path, ext] : cases)
        EXPECT_EQ(ExtractFileExt(path), ext) << path;
}

TEST(StrUtils, CaseMappingIsAsciiOnly) {
    EXPECT_EQ(UpperCase("*.mkv;äö"), "*.MKV;äö");
    EXPECT_EQ(LowerCase("CLIP.Mp4ÄÖ"), "clip.mp4ÄÖ");
}

TEST(StrUtils, NumbersKeepTheDotUnderADecimalCommaLocale) {
    test::ScopedNumericLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok()) << "the de_DE.UTF-8 locale is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale did not take effect";
    EXPECT_EQ(FloatToText(1.5), "1.5");
    EXPECT_EQ(FloatToText(0.1), "0.1");
    EXPECT_EQ(FloatToText(100.0), "100");
    EXPECT_EQ(FloatToText(-2.25), "-2.25");
    EXPECT_EQ(Format("%.2f|%g", 29.97, 1.5), "29.97|1.5");
}

// The first line of a file; empty when it cannot be read.
std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The machine as work folders' records name it: its machine id and host name.
std::string MachineName() {
    std::string id = FirstLine("/etc/machine-id");
    if (id.empty())
        id = FirstLine("/var/lib/dbus/machine-id");
    char host[256] = {};
    if (id.empty() || ::gethostname(host, sizeof host - 1) != 0)
        return {};
    return id + "@" + host;
}

// A work folder's record: held lock, boot, PID namespace, process id, start time, machine.
std::string Record(bool Held, const std::string& Boot, const std::string& PidNamespace, pid_t Pid,
                   const std::string& Start, const std::string& Machine) {
    return (Held ? "1 " : "0 ") + Boot + " " + PidNamespace + " " + std::to_string(Pid) + " " +
           Start + " " + Machine + "\n";
}

// The start time of a running process, as its record names it.
std::string StartTime(pid_t Pid) {
    const std::string stat = FirstLine("/proc/" + std::to_string(Pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        fields >> field;
    return field;
}

// A folder of someone's files, outside the work folders, that links in the root point to.
void MakeVictim(const std::string& Folder) {
    std::filesystem::create_directories(Folder + "/sub");
    std::ofstream(Folder + "/thesis.txt") << "x";
    std::ofstream(Folder + "/sub/data.csv") << "x";
}

// The work folder is checked in a child process of this binary, so that its creation,
// the removal of stale folders and the removal at exit are all seen from outside.
// Disabled: it runs only as the child of WorkFolder.IsPerProcessAndRemovedAtExit.
TEST(WorkFolder, DISABLED_ChildProcessBody) {
    // Folders of other copies with this process id: one named by the id alone (as earlier
    // versions named theirs), one a running copy holds, one a copy is making (it has no lock file
    // yet), and others by their records, each with a lock that this run can take.
    const std::string sameId = WorkRoot() + "/" + std::to_string(::getpid());
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    const std::string otherBoot = "00000000-0000-0000-0000-000000000000";
    const std::string space = std::filesystem::read_symlink("/proc/self/ns/pid").string();
    const std::string machine = MachineName();
    const pid_t parent = ::getppid();
    const struct {
        const char* Name;
        std::string Record;
    } others[] = {
        {"", ""},
        {"-Held00", Record(true, boot, space, 1, "1", machine)},
        {"-Made00", ""},
        // A killed copy of another PID namespace, which had held its lock.
        {"-Left00", Record(true, boot, "pid:[1]", ::getpid(), "1", machine)},
        // A lock granted where two mounts of one folder lock apart: its owner still runs.
        {"-Live00", Record(true, boot, space, parent, StartTime(parent), machine)},
        // Another boot: of this machine, which no process outlives; of another machine, whose
        // locks this one does not see; of an earlier version, which did not name the machine.
        {"-Boot00", Record(true, otherBoot, space, parent, "1", machine)},
        {"-Boot01", Record(true, otherBoot, space, parent, "1", "0123@elsewhere")},
        {"-Boot02", Record(true, otherBoot, space, parent, "1", "")},
        // Removals that a killed run began: with its lock file, and at the last step without.
        {"-Gone00.ending", Record(false, boot, space, 999999999, "1", machine)},
        {"-Gone01.ending", ""},
    };
    for (const auto& other : others) {
        std::filesystem::create_directories(sameId + other.Name);
        if (!other.Record.empty())
            std::ofstream(sameId + other.Name + "/.lock") << other.Record;
        if (std::string_view(other.Name) != "-Gone01.ending")
            std::ofstream(sameId + other.Name + "/other.tmp") << "x";
    }
    const int held = ::open((sameId + "-Held00/.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Links in the root that name work folders lead to someone's files, with the record of an
    // ended owner: nothing is removed through them.
    const std::string victim = WorkRoot() + "/../victim";
    MakeVictim(victim);
    std::ofstream(victim + "/.lock") << Record(false, boot, space, 999999999, "1", machine);
    std::filesystem::create_directory_symlink(victim, sameId + "-Link00");
    std::filesystem::create_directory_symlink(victim, WorkRoot() + "/999999998");

    const std::string folder = WorkFolder();
    EXPECT_EQ(folder.rfind(sameId + "-", 0), 0u) << folder;
    EXPECT_EQ(folder.size(), sameId.size() + 8) << folder;
    EXPECT_EQ(test::FolderEntries(folder), std::set<std::string>{".lock"});
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(WorkRoot() + "/999999999"));
    EXPECT_TRUE(std::filesystem::is_directory(WorkRoot() + "/not-a-process"));
    EXPECT_EQ(WorkFile("\\mixa_vtoa.wav"), folder + "mixa_vtoa.wav");
    std::ofstream(WorkFile("\\test.bmp")) << "x";
    EXPECT_TRUE(FileExists(folder + "test.bmp"));

    // A forked copy that ends through exit() leaves its parent's folder alone.
    const pid_t forked = ::fork();
    if (forked == 0)
        std::exit(0);
    ASSERT_GT(forked, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(FileExists(folder + "test.bmp"));
}

TEST(WorkFolder, IsPerProcessAndRemovedAtExit) {
    test::TempFolder cache;
    const std::string root = cache.File("vantrel");
    std::filesystem::create_directories(root + "/999999999");
    std::filesystem::create_directories(root + "/not-a-process");

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Path()));
    test::StartChildTest(child, "WorkFolder.DISABLED_ChildProcessBody", environment);
    ASSERT_TRUE(child.waitForStarted(60000));
    const std::string sameId = std::to_string(child.processId());
    test::ExpectChildTestPassed(child);

    // The child's own folder is gone, and those whose owners are known to have ended; the
    // others stay, and so do the links and what they lead to.
    std::set<std::string> kept{"not-a-process",    "999999998",        sameId,
                               sameId + "-Held00", sameId + "-Made00", sameId + "-Live00",
                               sameId + "-Boot01", sameId + "-Boot02", sameId + "-Link00"};
    if (MachineName().empty())
        kept.insert(sameId + "-Boot00");
    EXPECT_EQ(test::FolderEntries(root), kept);
    EXPECT_EQ(test::FolderEntries(cache.File("victim")),
              (std::set<std::string>{".lock", "sub", "thesis.txt"}));
    EXPECT_TRUE(std::filesystem::exists(cache.File("victim/sub/data.csv")));
}

// A run as far as its work folder goes: it writes an intermediate file there and prints the
// folder; with VANTREL_TEST_HOLD set it then runs on until its input closes.
// Disabled: it runs only as a child of WorkFolder.OneFolderPerRunWhateverLocksTheFileSystemGives.
TEST(WorkFolder, DISABLED_Run) {
    std::ofstream(WorkFile("\\test.bmp")) << "x";
    ASSERT_TRUE(FileExists(WorkFolder() + "test.bmp"));
    std::printf("folder=%s\n", WorkFolder().c_str());
    std::fflush(stdout);
    if (std::getenv("VANTREL_TEST_HOLD"))
        while (std::getchar() != EOF) {
        }
}

// Where the file system locks no directory (a network one) or nothing at all, or keeps a file
// removed while open under a hidden name (FUSE, NFS), every run still gets one folder of its own
// and removes it at exit, a run never removes the folder of a copy that is running, and the
// folder of a killed copy goes with the next run.
TEST(WorkFolder, OneFolderPerRunWhateverLocksTheFileSystemGives) {
    for (const std::string locks : {"", "nfs", "none", "fuse"}) {
        SCOPED_TRACE("locks: " + locks);
        test::TempFolder cache;
        const std::string root = cache.File("vantrel");
        const auto start = [&](QProcess& Run, bool Hold) {
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Path()));
            if (Hold)
                environment.insert("VANTREL_TEST_HOLD", "1");
            if (locks == "fuse")
                test::HideRemovedOpenFiles(environment);
            else if (!locks.empty())
                test::FailLocks(environment, locks);
            test::StartChildTest(Run, "WorkFolder.DISABLED_Run", environment);
        };
        // The name of the folder a run printed; empty when it ended without one.
        const auto folderOf = [](QProcess& Run) {
            for (;;) {
                while (!Run.canReadLine())
                    if (!Run.waitForReadyRead(60000))
                        return std::string();
                std::string line = Run.readLine().toStdString();
                if (line.rfind("folder=", 0) == 0) {
                    line.erase(line.find_last_not_of("/\n") + 1);
                    return std::filesystem::path(line.substr(7)).filename().string();
                }
            }
        };

        QProcess running;
        start(running, true);
        const std::string held = folderOf(running);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(test::FolderEntries(root), std::set<std::string>{held});

        QProcess other;
        start(other, false);
        const std::string own = folderOf(other);
        test::ExpectChildTestPassed(other);
        EXPECT_NE(own, held);
        EXPECT_EQ(test::FolderEntries(root), std::set<std::string>{held});

        running.kill();
        ASSERT_TRUE(running.waitForFinished(60000));
        EXPECT_EQ(test::FolderEntries(root), std::set<std::string>{held});
        QProcess next;
        start(next, false);
        test::ExpectChildTestPassed(next);
        EXPECT_EQ(test::FolderEntries(root), std::set<std::string>{});
    }
}

// A run that replaces its work folder by a link to someone's files before the owner ends: the
// owner removes nothing through it.
TEST(WorkFolder, RemovesNothingThroughALinkInPlaceOfItsFolder) {
    test::TempFolder cache;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Path()));
    environment.insert("VANTREL_TEST_HOLD", "1");
    QProcess run;
    test::StartChildTest(run, "WorkFolder.DISABLED_Run", environment);
    std::string folder;
    while (folder.empty() && (run.canReadLine() || run.waitForReadyRead(60000))) {
        const std::string line = run.readLine().toStdString();
        if (line.rfind("folder=", 0) == 0)
            folder = line.substr(7, line.find_last_not_of("/\n") - 6);
    }
    ASSERT_FALSE(folder.empty());
    const std::string victim = cache.File("victim");
    MakeVictim(victim);
    std::filesystem::rename(folder, folder + "-moved");
    std::filesystem::create_directory_symlink(victim, folder);
    run.closeWriteChannel();
    test::ExpectChildTestPassed(run);

    EXPECT_EQ(test::FolderEntries(victim), (std::set<std::string>{"sub", "thesis.txt"}));
    EXPECT_TRUE(std::filesystem::exists(victim + "/sub/data.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder));
    EXPECT_EQ(test::FolderEntries(folder + "-moved"), std::set<std::string>{".lock"});
}

// Uses the work folder, or expects the refusal VANTREL_TEST_REFUSAL names.
// Disabled: it runs only as a child of WorkFolder.TemporaryRootIsTheUsersOwn.
TEST(WorkFolder, DISABLED_Try) {
    const char* refusal = std::getenv("VANTREL_TEST_REFUSAL");
    try {
        std::ofstream(WorkFile("\\test.bmp")) << "x";
        EXPECT_TRUE(FileExists(WorkFolder() + "test.bmp"));
        EXPECT_EQ(refusal, nullptr) << WorkFolder();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), refusal ? refusal : "");
    }
}

// With no cache folder, the root in the shared temporary folder is the user's own: made 0700,
// and used only when the user owns it (made private where others could write it) and it is no
// link. Otherwise there is no work folder, and nothing is written or removed there or through
// it.
TEST(WorkFolder, TemporaryRootIsTheUsersOwn) {
    enum class Root { Missing, OtherUsers, OpenToAll, OpenToGroup, Link };
    const struct {
        Root Kind;
        const char* Refusal;
    } cases[] = {
        {Root::Missing, ""},     {Root::OtherUsers, "another user owns it"}, {Root::OpenToAll, ""},
        {Root::OpenToGroup, ""}, {Root::Link, "it is a symbolic link"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Refusal);
        test::TempFolder temp;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("HOME");
        environment.remove("XDG_CACHE_HOME");
        environment.insert("TMPDIR", QString::fromStdString(temp.Path()));
        uid_t user = ::geteuid();
        // Another user's root: a real one where this test may give it away, otherwise one of
        // this user's that the run takes for another's.
        if (row.Kind == Root::OtherUsers && user != 0)
            test::PretendUser(environment, ++user);
        const std::string root = temp.File("vantrel-" + std::to_string(user));
        // Files that a root made by someone else holds, among them an ended run's folder and an
        // old-style one, and those a link leads to.
        const std::string inside = row.Kind == Root::Link ? temp.File("victim") : root;
        if (row.Kind != Root::Missing) {
            MakeVictim(inside);
            std::filesystem::create_directories(inside + "/2019");
            std::filesystem::create_directories(inside + "/999999999-Left00");
            std::ofstream(inside + "/999999999-Left00/.lock") << "0\n";
        }
        if (row.Kind == Root::Link)
            std::filesystem::create_directory_symlink(inside, root);
        if (row.Kind == Root::OtherUsers && user == ::geteuid()) {
            ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0); // nobody
        }
        if (row.Kind == Root::OpenToAll || row.Kind == Root::OtherUsers) {
            ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
        }
        if (row.Kind == Root::OpenToGroup) {
            ASSERT_EQ(::chmod(root.c_str(), 0770), 0);
        }

        if (*row.Refusal)
            environment.insert("VANTREL_TEST_REFUSAL",
                               QString::fromStdString("Cannot create the work folder " + root +
                                                      ": " + row.Refusal));
        QProcess run;
        test::StartChildTest(run, "WorkFolder.DISABLED_Try", environment);
        test::ExpectChildTestPassed(run);
        // A root the user owns is used once it is private; what was in it stays.
        if (!*row.Refusal) {
            struct stat status {};
            ASSERT_EQ(::lstat(root.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        }
        if (row.Kind == Root::Missing) {
            EXPECT_EQ(test::FolderEntries(root), std::set<std::string>{});
            continue;
        }
        // In a root it uses, the run removes the empty "2019" as an ended old-style run's
        // folder, and leaves the rest; a root it refuses keeps everything.
        std::set<std::string> kept{"999999999-Left00", "sub", "thesis.txt"};
        if (*row.Refusal)
            kept.insert("2019");
        EXPECT_EQ(test::FolderEntries(inside), kept);
        EXPECT_EQ(test::FolderEntries(inside + "/999999999-Left00"),
                  std::set<std::string>{".lock"});
        EXPECT_TRUE(std::filesystem::exists(inside + "/sub/data.csv"));
    }
}

TEST(FileUtils, ExistsAndDelete) {
    test::TempFolder folder;
    const std::string file = folder.File("a.txt");
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(DeleteFile(file));
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(DeleteFile(folder.Path()));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
    EXPECT_TRUE(FileExists(ProgramFolder() + "vantrel_platform_tests"));
    // A directory is not a file; a link counts as what it points to.
    EXPECT_FALSE(FileExists(folder.Path()));
    std::ofstream(file) << "x";
    std::filesystem::create_symlink(file, folder.File("link"));
    std::filesystem::create_symlink(folder.File("missing"), folder.File("dangling"));
    EXPECT_TRUE(FileExists(folder.File("link")));
    EXPECT_FALSE(FileExists(folder.File("dangling")));
}
