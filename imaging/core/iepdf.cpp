/*
 * Builds the text of a PDF document from a list of objects that each write themselves to a stream.
 * The create functions list a catalog, pages and a page tree and link them by object number, so an
 * object must be listed before its number is used in a reference. Writing runs in a fixed order:
 * header, objects, then cross-reference table and trailer. The objects pass leaves each one's
 * start in Offset, and the table is made from those values. Containers own their children and the
 * list owns the indirect objects.
 */
#include "imaging/core/iepdf.h"

#include "imaging/core/hyieutils_text.h"
#include "platform/rtl/Stream.h"

#include <QString>

#include <charconv>
#include <string_view>

namespace imaging {

namespace {

void WriteText(platform::TStream& Stream, std::string_view Text) {
    Stream.WriteBuffer(Text.data(), int64_t(Text.size()));
}

// IEFloatToStrDot, but in fixed notation where that would use an exponent.
std::string PDFNumber(double Value) {
    std::string text = IEFloatToStrDot(Value);
    if (text.find_first_of("eE") == std::string::npos)
        return text;
    // The shortest fixed form that reads back as the same Double ("C" rules, no locale).
    char buffer[400];
    // 400 characters hold any finite Double in fixed form: the largest has 309 digits before the
    // point, and 5e-324 takes 326 characters, "0." and 324 decimals.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// The bytes of a string object: ASCII as it is, other UTF-8 text as UTF-16BE after FE FF.
std::string PDFStringBytes(const std::string& Text) {
    bool ascii = true;
    for (unsigned char c : Text)
        ascii = ascii && c < 0x80;
    if (ascii)
        return Text;
    // One non-ASCII character switches the whole string to two bytes per unit: "é" becomes FE FF
    // 00 E9. Characters beyond the 16-bit range come as two units, a surrogate pair.
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : QString::fromUtf8(Text.data(), qsizetype(Text.size())).toStdU16String()) {
        bytes += char(unit >> 8);
        bytes += char(unit & 0xFF);
    }
    return bytes;
}

} // namespace

void IEStreamWriteLine(platform::TStream& Stream, const std::string& Text) {
    WriteText(Stream, Text);
    WriteText(Stream, "\n");
}

void IEStreamWriteStr(platform::TStream& Stream, const std::string& Text) {
    WriteText(Stream, Text);
}

std::string IEPadLeft(const std::string& Text, int32_t Length, char Fill) {
    if (int32_t(Text.size()) >= Length)
        return Text;
    return std::string(size_t(Length) - Text.size(), Fill) + Text;
}

void TIEPDFRefObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    WriteText(Stream, std::to_string(Number) + " " + std::to_string(Generation) + " R");
}

void TIEPDFBooleanObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    WriteText(Stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    WriteText(Stream, PDFNumber(Value));
}

void TIEPDFStringObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    std::string out = "(";
    // Escaping works on the converted bytes, not on the characters. A UTF-16 unit such as 01 28
    // contains the byte of "(", which would unbalance the string if it went out bare.
    for (char c : PDFStringBytes(Text)) {
        switch (c) {
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        case '(':
            out += "\\(";
            break;
        case ')':
            out += "\\)";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    out += ')';
    WriteText(Stream, out);
}

void TIEPDFNameObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    static constexpr std::string_view delimiters = "#()<>[]{}/%";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "/";
    for (unsigned char c : Name) {
        // A blank in a name would end it, so "A B" is written as "/A#20B". The "#" itself is
        // escaped too, as it starts an escape.
        if (c < 33 || c > 126 || delimiters.find(char(c)) != std::string_view::npos) {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    WriteText(Stream, out);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
    // Frees the children from last to first. The deleter reads NotOwned from the child itself, so
    // a shared child must still be alive when each container that refers to it goes.
    while (!Items.empty())
        Items.pop_back();
}

void TIEPDFArrayObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    WriteText(Stream, "[");
    for (auto& item : Items) {
        item->WriteToStream(Stream);
        WriteText(Stream, " ");
    }
    WriteText(Stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
    while (!Items.empty())
        Items.pop_back();
}

void TIEPDFDictionaryObject::Set(const std::string& Key, TIEPDFObject* Value) {
    for (auto& [key, value] : Items) {
        if (key == Key) {
            // Deletes the old value unless it is flagged NotOwned, so pointers obtained from Get
            // become invalid. Value must not be the object already held here.
            value.reset(Value);
            return;
        }
    }
    Add(Key, Value);
}

TIEPDFObject* TIEPDFDictionaryObject::Get(const std::string& Key) const {
    for (const auto& [key, value] : Items)
        if (key == Key)
            return value.get();
    return nullptr;
}

void TIEPDFDictionaryObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    WriteText(Stream, "<< ");
    for (auto& [key, value] : Items) {
        WriteText(Stream, "/" + key + " ");
        value->WriteToStream(Stream);
        WriteText(Stream, "\n");
    }
    WriteText(Stream, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() {
    // Reserves the first place for the key; the Set call at writing time then replaces the value
    // there and adds no second "Length".
    Dictionary.Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* Data, int32_t Length) : TIEPDFStreamObject() {
    if (Data && Length > 0)
        this->Data.assign(static_cast<const uint8_t*>(Data),
                          static_cast<const uint8_t*>(Data) + Length);
}

void TIEPDFStreamObject::WriteToStream(platform::TStream& Stream) {
    Offset = Stream.Position();
    // Computed at each write, so Data may be changed freely until then.
    Dictionary.Set("Length", new TIEPDFNumericObject(double(Data.size())));
    Dictionary.WriteToStream(Stream);
    WriteText(Stream, "\nstream\n");
    if (!Data.empty())
        Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
    WriteText(Stream, "\nendstream");
}

void IEPDFWriteHeader(platform::TStream& Stream) {
    IEStreamWriteLine(Stream, "%PDF-1.4");
    IEStreamWriteLine(Stream, "%\xC8\xD2\xF0\xFE");
}

void IEPDFWriteObjects(platform::TStream& Stream, TIEPDFObjectList& List) {
    for (auto& object : List) {
        const int64_t start = Stream.Position();
        IEStreamWriteLine(Stream, std::to_string(object->ObjectNumber) + " 0 obj");
        object->WriteToStream(Stream);
        IEStreamWriteLine(Stream, "");
        IEStreamWriteLine(Stream, "endobj");
        // The object's own WriteToStream has set Offset to the position after the "obj" line. The
        // cross-reference table needs the start of that line, so the saved position is put back.
        object->Offset = start;
    }
}

void IEPDFWriteXrefTrailer(platform::TStream& Stream, const TIEPDFObjectList& List,
                           const TIEPDFDictionaryObject& Info) {
    const int64_t xref = Stream.Position();
    // One more than the list, because the table begins with the free entry for object 0.
    const std::string size = std::to_string(List.size() + 1);
    IEStreamWriteLine(Stream, "xref");
    IEStreamWriteLine(Stream, "0 " + size);
    IEStreamWriteLine(Stream, "0000000000 65535 f ");
    // Each entry is exactly 20 bytes with its blank and line feed, which lets a reader seek to
    // entry N directly. The header takes 15 bytes, so in a stream written from position 0 the
    // first object gives "0000000015 00000 n ".
    for (const auto& object : List)
        IEStreamWriteLine(Stream, IEPadLeft(std::to_string(object->Offset), 10, '0') + " 00000 n ");
    IEStreamWriteLine(Stream, "trailer");
    IEStreamWriteLine(Stream, "<< /Size " + size);
    IEStreamWriteLine(Stream, "/Root 1 0 R");
    IEStreamWriteLine(Stream, "/Info " + std::to_string(Info.ObjectNumber) + " 0 R");
    IEStreamWriteLine(Stream, ">>");
    IEStreamWriteLine(Stream, "startxref");
    IEStreamWriteLine(Stream, std::to_string(xref));
    IEStreamWriteLine(Stream, "%%EOF");
}

TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& List) {
    auto* catalog = IEPDFAddObject(List, new TIEPDFDictionaryObject);
    catalog->Add("Type", new TIEPDFNameObject("Catalog"));
    return catalog;
}

TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& List, const TIEPDFPageList& Pages) {
    // Listed before the loop, because every page's "Parent" needs the root's number. The pages
    // must have theirs already, which IEPDFCreatePage sees to.
    auto* root = IEPDFAddObject(List, new TIEPDFDictionaryObject);
    root->Add("Type", new TIEPDFNameObject("Pages"));
    auto* kids = new TIEPDFArrayObject;
    for (TIEPDFDictionaryObject* page : Pages) {
        kids->Add(new TIEPDFRefObject(page->ObjectNumber, 0));
        page->Add("Parent", new TIEPDFRefObject(root->ObjectNumber, 0));
    }
    root->Add("Kids", kids);
    root->Add("Count", new TIEPDFNumericObject(double(Pages.size())));
    // The catalog has to be listed first, and List must not be empty. A second call would append
    // another "Pages" key.
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(List.front().get()))
        catalog->Add("Pages", new TIEPDFRefObject(root->ObjectNumber, 0));
    return root;
}

TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& List, TIEPDFPageList& Pages,
                                        const TIEPDFObject* Resources, int32_t ContentsNumber,
                                        TIEPDFArrayObject* MediaBox) {
    auto* page = new TIEPDFDictionaryObject;
    page->Add("Type", new TIEPDFNameObject("Page"));
    if (Resources)
        page->Add("Resources", new TIEPDFRefObject(Resources->ObjectNumber, 0));
    // The page now frees MediaBox, so pages can't share one array unless it is flagged NotOwned.
    page->Add("MediaBox", MediaBox);
    page->Add("Contents", new TIEPDFRefObject(ContentsNumber, 0));
    IEPDFAddObject(List, page);
    Pages.push_back(page);
    return page;
}

} // namespace imaging
