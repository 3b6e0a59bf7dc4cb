// The PDF object model and writer: object texts, escaping, numbers, and a whole document
// checked by qpdf and pdfinfo.
#include "imaging/core/iepdf.h"
#include "imaging/support/PeerProcess.h"
#include "platform/rtl/Stream.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

using namespace imaging;

namespace {

// Builds the string from the stream's size, not up to a NUL, because UTF-16 texts contain zero
// bytes.
std::string Text(TIEPDFObject& Object) {
    platform::TMemoryStream stream;
    Object.WriteToStream(stream);
    return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size()));
}

std::string Text(platform::TMemoryStream& Stream) {
    return std::string(static_cast<const char*>(Stream.Memory()), size_t(Stream.Size()));
}

} // namespace

// Covers the written form of each simple object, with the characters that need escaping in strings
// and in names.
TEST(PDFObjects, WriteTheirTexts) {
    TIEPDFRefObject ref(5, 0);
    TIEPDFBooleanObject yes(true);
    TIEPDFStringObject string("a(b)c\\\n\t");
    TIEPDFStringObject accented("Caf\xC3\xA9"); // "Café" in UTF-8
    TIEPDFNameObject name("A B");
    TIEPDFNameObject delimiters("x#(/)%");
    TIEPDFArrayObject box;
    // The array frees the numbers added to it, since they are not marked NotOwned. It writes a
    // space after each item, which explains the one before the closing bracket.
    for (double v : {0.0, 0.0, 595.0, 842.0})
        box.Add(new TIEPDFNumericObject(v));
    EXPECT_EQ(Text(ref), "5 0 R");
    EXPECT_EQ(Text(yes), "true");
    EXPECT_EQ(Text(string), "(a\\(b\\)c\\\\\\n\\t)");
    // Text outside ASCII becomes big-endian UTF-16 after the mark FE FF: 2 + 4 * 2 bytes plus two
    // parentheses make 12. The length is passed because the literal contains NULs.
    EXPECT_EQ(Text(accented), std::string("(\xFE\xFF\0C\0a\0f\0\xE9)", 12));
    EXPECT_EQ(Text(name), "/A#20B");
    EXPECT_EQ(Text(delimiters), "/x#23#28#2F#29#25");
    EXPECT_EQ(Text(box), "[0 0 595 842 ]");
}

TEST(PDFObjects, NumbersNeverUseExponentsNorTheLocaleComma) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // before the locale changes.
    const std::string restore = saved ? saved : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // 1e20 and 1.5e-5 are values that printf's %g would write with an exponent, which PDF syntax
    // does not allow.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0.5"},         {595, "595"}, {-2.25, "-2.25"}, {1e20, "100000000000000000000"},
        {1.5e-5, "0.000015"}, {0, "0"}};
    for (const auto& [value, text] : cases) {
        TIEPDFNumericObject number(value);
        EXPECT_EQ(Text(number), text) << value;
    }
    // The locale belongs to the whole process, so later tests would otherwise inherit it.
    std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST(PDFObjects, StreamLengthFollowsTheData) {
    TIEPDFStreamObject stream("0123456789", 10);
    // The wrong length 99 must give way to the real 10 when the stream is written.
    stream.Dictionary.Set("Length", new TIEPDFNumericObject(99));
    EXPECT_EQ(Text(stream), "<< /Length 10\n>>\nstream\n0123456789\nendstream");
    TIEPDFStreamObject empty;
    EXPECT_EQ(Text(empty), "<< /Length 0\n>>\nstream\n\nendstream");
}

TEST(PDFObjects, SharedChildrenAreNotFreedByTheirContainers) {
    auto shared = std::make_unique<TIEPDFNameObject>("Shared");
    // Without this flag both containers would delete the object, and the unique_ptr would do so
    // again. The inner block ends their lives before the object is read.
    shared->NotOwned = 1;
    {
        TIEPDFArrayObject a;
        TIEPDFDictionaryObject d;
        a.Add(shared.get());
        d.Add("K", shared.get());
    }
    EXPECT_EQ(Text(*shared), "/Shared");
}

// The order of creation fixes the object numbers: catalog 1, resources 2, contents 3, page 4, page
// tree 5, info 6. The expected texts below rely on it.
TEST(PDFWriter, DocumentLayoutAndPeerChecks) {
    TIEPDFObjectList list;
    TIEPDFPageList pages;
    IEPDFCreateCatalog(list);
    auto* resources = IEPDFAddObject(list, new TIEPDFDictionaryObject);
    resources->Add("ProcSet", new TIEPDFArrayObject);
    static_cast<TIEPDFArrayObject*>(resources->Get("ProcSet"))->Add(new TIEPDFNameObject("PDF"));
    const std::string drawing = "0 0 1 rg 10 10 100 100 re f";
    auto* contents =
        IEPDFAddObject(list, new TIEPDFStreamObject(drawing.data(), int32_t(drawing.size())));
    auto* box = new TIEPDFArrayObject;
    for (double v : {0.0, 0.0, 595.0, 842.0})
        box->Add(new TIEPDFNumericObject(v));
    IEPDFCreatePage(list, pages, resources, contents->ObjectNumber, box);
    // Comes after the page is made, because the tree takes in the collected pages. Both the page's
    // Parent and the catalog's Pages must end up naming it as object 5.
    IEPDFCreatePages(list, pages);
    auto* info = IEPDFAddObject(list, new TIEPDFDictionaryObject);
    info->Add("Title", new TIEPDFStringObject("R\xC3\xA9sum\xC3\xA9 (draft)"));
    info->Add("Producer", new TIEPDFStringObject("Vantrel"));
    ASSERT_EQ(list.size(), 6u);

    platform::TMemoryStream out;
    IEPDFWriteHeader(out);
    // Must run before the cross-reference table is written, which prints the offsets of the
    // written objects.
    IEPDFWriteObjects(out, list);
    IEPDFWriteXrefTrailer(out, list, *info);
    const std::string pdf = Text(out);
    EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    // Seven entries are six objects plus the free entry 0.
    EXPECT_NE(pdf.find("xref\n0 7\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<< /Size 7\n/Root 1 0 R\n/Info 6 0 R\n>>\nstartxref\n"),
              std::string::npos);
    EXPECT_EQ(pdf.substr(size_t(list[3]->Offset), 8), "4 0 obj\n");
    EXPECT_NE(pdf.find(IEPadLeft(std::to_string(list[3]->Offset), 10, '0') + " 00000 n \n"),
              std::string::npos);
    EXPECT_NE(pdf.find("<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents "
                       "3 0 R\n/Parent 5 0 R\n>>"),
              std::string::npos);
    EXPECT_NE(pdf.find("<< /Type /Catalog\n/Pages 5 0 R\n>>"), std::string::npos);

    QTemporaryDir dir;
    const QString path = dir.filePath("doc.pdf");
    out.SaveToFile(path.toStdString());
    test::RunPeer("qpdf", {"--check", path});
    const QString infoText = QString::fromUtf8(test::RunPeer("pdfinfo", {"-enc", "UTF-8", path}));
    const QRegularExpression title(QString::fromUtf8("Title: +R\xC3\xA9sum\xC3\xA9 \\(draft\\)\n"));
    EXPECT_TRUE(infoText.contains(title)) << infoText.toStdString();
    EXPECT_TRUE(infoText.contains(QRegularExpression("Pages: +1\n")));
}

TEST(PDFWriter, PadLeft) {
    // Padding only lengthens: 4 digits gain 6 zeros, while 11 digits stay uncut.
    EXPECT_EQ(IEPadLeft("1234", 10, '0'), "0000001234");
    EXPECT_EQ(IEPadLeft("12345678901", 10, '0'), "12345678901");
}
