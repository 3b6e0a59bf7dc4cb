#include <gtest/gtest.h>

#include <fstream>

#include "platform/sys/DynamicLibrary.h"
#include "support/TestSupport.h"

using platform::DynamicLibrary;

TEST(DynamicLibrary, LoadsBySonameAndResolves) {
    DynamicLibrary library;
    ASSERT_TRUE(library.Load("libz.so.1")) << library.Error();
    EXPECT_NE(library.Symbol("zlibVersion"), nullptr);
    EXPECT_EQ(library.Symbol("no_such_entry_point"), nullptr);
    EXPECT_NE(library.Error().find("no_such_entry_point"), std::string::npos) << library.Error();
}

TEST(DynamicLibrary, ReportsTheLoaderTextForAFileThatIsNoLibrary) {
    test::TempFolder folder;
    const std::string fake = folder.File("libfake.so.1");
    std::ofstream(fake) << "this is not an ELF file";
    DynamicLibrary library;
    EXPECT_FALSE(library.Load(fake));
    EXPECT_FALSE(library.Loaded());
    EXPECT_NE(library.Error().find("libfake.so.1"), std::string::npos) << library.Error();
}
