#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/FileMapping.h"
#include "support/TestSupport.h"

using platform::TFileMapping;

namespace {

// A file of Pages pages of 0xAB, open for reading.
class TPagesFile {
public:
    TPagesFile(const std::string& Path, size_t Pages)
        : fPath(Path), fPageSize(size_t(::sysconf(_SC_PAGESIZE))) {
        std::ofstream(Path, std::ios::binary)
            .write(std::string(Pages * fPageSize, char(0xAB)).data(),
                   std::streamsize(Pages * fPageSize));
        fHandle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~TPagesFile() { ::close(fHandle); }
    TPagesFile(const TPagesFile&) = delete;
    TPagesFile& operator=(const TPagesFile&) = delete;

    int Handle() const { return fHandle; }
    size_t PageSize() const { return fPageSize; }
    void CutTo(size_t Bytes) const { ASSERT_EQ(::truncate(fPath.c_str(), off_t(Bytes)), 0); }
    std::vector<char> Content() const {
        std::ifstream in(fPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string fPath;
    size_t fPageSize;
    int fHandle = -1;
};

int gOtherBusErrors = 0;

} // namespace

// Another process shrinking the file under the mapping: the pages past its new end read as
// zeros instead of ending the program, the mapping says it was cut, and what the file still
// holds reads as before. Writing to the mapping never reaches the file.
TEST(FileMapping, PagesPastAShrunkFileReadAsZeros) {
    test::TempFolder folder;
    const TPagesFile file(folder.File("pages.bin"), 4);
    const size_t page = file.PageSize();
    TFileMapping mapping(file.Handle(), 4 * page);
    ASSERT_NE(mapping.Data(), nullptr);
    volatile uint8_t* bytes = mapping.Data();
    bytes[0] = 0x11;
    EXPECT_EQ(bytes[3 * page + 5], 0xAB);
    EXPECT_FALSE(mapping.Cut());
    EXPECT_EQ(file.Content(), std::vector<char>(4 * page, char(0xAB)));

    file.CutTo(page + 10);
    EXPECT_EQ(bytes[0], 0x11) << "the mapping's own copy of a written page stays";
    EXPECT_EQ(bytes[page + 9], 0xAB);
    EXPECT_EQ(bytes[page + 10], 0) << "the rest of the last page is zero, as the system gives it";
    EXPECT_FALSE(mapping.Cut());
    EXPECT_EQ(bytes[2 * page + 7], 0) << "past the end";
    EXPECT_TRUE(mapping.Cut());
    EXPECT_EQ(bytes[3 * page], 0);
    EXPECT_EQ(bytes[page + 9], 0xAB);
}

// A bus error that is no guarded mapping's goes to the handler installed before: here one that
// counts a signal raised on purpose.
TEST(FileMapping, OtherBusErrorsReachTheEarlierHandler) {
    struct sigaction counting {
    }, saved{};
    counting.sa_handler = [](int) { ++gOtherBusErrors; };
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(SIGBUS, &counting, &saved), 0);
    {
        test::TempFolder folder;
        const TPagesFile file(folder.File("page.bin"), 1);
        TFileMapping mapping(file.Handle(), file.PageSize());
        ASSERT_NE(mapping.Data(), nullptr);
        gOtherBusErrors = 0;
        ::raise(SIGBUS);
        EXPECT_EQ(gOtherBusErrors, 1);
        EXPECT_FALSE(mapping.Cut());
    }
    ::sigaction(SIGBUS, &saved, nullptr);
}
