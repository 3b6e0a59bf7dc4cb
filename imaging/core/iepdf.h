#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class TStream;
}

// The PDF 1.4 object model and the writer's building blocks: objects write themselves as PDF
// text; a document is a list of numbered (indirect) objects followed by the cross-reference
// table and the trailer. Nothing here reads PDF.
namespace imaging {

class TIEPDFObject {
public:
    virtual ~TIEPDFObject() = default;
    // Records the stream position as Offset, then writes the object's text (no line end of its
    // own beyond those inside dictionaries and streams).
    virtual void WriteToStream(platform::TStream& Stream) = 0;

    int32_t ObjectNumber = 0; // 1-based index in the document's list; 0 when only nested
    int64_t Offset = 0;       // where the object was last written
    // Set on an object more than one container refers to: containers free only children whose
    // flag is 0; the owner of such an object frees it.
    uint8_t NotOwned = 0;
};

// A child of an array or a dictionary: freed with its container unless NotOwned is set then.
struct TIEPDFChildDeleter {
    void operator()(TIEPDFObject* Object) const {
        if (Object->NotOwned == 0)
            delete Object;
    }
};
using TIEPDFChild = std::unique_ptr<TIEPDFObject, TIEPDFChildDeleter>;

class TIEPDFRefObject : public TIEPDFObject {
public:
    TIEPDFRefObject(int32_t Number, int32_t Generation) : Number(Number), Generation(Generation) {}
    void WriteToStream(platform::TStream& Stream) override; // "5 0 R"
    int32_t Number, Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
    explicit TIEPDFBooleanObject(bool Value) : Value(Value) {}
    void WriteToStream(platform::TStream& Stream) override;
    bool Value;
};

class TIEPDFNumericObject : public TIEPDFObject {
public:
    explicit TIEPDFNumericObject(double Value) : Value(Value) {}
    // Shortest decimal text with "." and never an exponent (PDF has none).
    void WriteToStream(platform::TStream& Stream) override;
    double Value;
};

class TIEPDFStringObject : public TIEPDFObject {
public:
    explicit TIEPDFStringObject(std::string Text) : Text(std::move(Text)) {}
    // "(" escaped text ")"; UTF-8 text with non-ASCII characters is written as UTF-16BE after
    // the byte-order mark FE FF.
    void WriteToStream(platform::TStream& Stream) override;
    std::string Text;
};

class TIEPDFNameObject : public TIEPDFObject {
public:
    explicit TIEPDFNameObject(std::string Name) : Name(std::move(Name)) {}
    // "/" and the name, bytes outside "!".."~" and the delimiters as "#" and two hex digits.
    void WriteToStream(platform::TStream& Stream) override;
    std::string Name;
};

class TIEPDFArrayObject : public TIEPDFObject {
public:
    ~TIEPDFArrayObject() override;
    void WriteToStream(platform::TStream& Stream) override; // "[" each item and a blank "]"
    void Add(TIEPDFObject* Item) { Items.emplace_back(Item); }
    std::vector<TIEPDFChild> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
public:
    ~TIEPDFDictionaryObject() override;
    // "<< ", per key "/" key " " value and a line feed, ">>". Keys are written unescaped.
    void WriteToStream(platform::TStream& Stream) override;
    // Appends the key (a key added twice is written twice); the dictionary takes Value.
    void Add(const std::string& Key, TIEPDFObject* Value) { Items.emplace_back(Key, Value); }
    // Replaces the value of the first such key (the old value freed), else appends it.
    void Set(const std::string& Key, TIEPDFObject* Value);
    TIEPDFObject* Get(const std::string& Key) const;
    std::vector<std::pair<std::string, TIEPDFChild>> Items;
};

class TIEPDFStreamObject : public TIEPDFObject {
public:
    TIEPDFStreamObject();                                 // no data, "Length" 0
    TIEPDFStreamObject(const void* Data, int32_t Length); // CreateWithData: copies the data
    // The dictionary with "Length" set to the data's length, "stream", the data, "endstream".
    void WriteToStream(platform::TStream& Stream) override;
    std::vector<uint8_t> Data;
    TIEPDFDictionaryObject Dictionary;
};

// The document: its indirect objects in order, owned.
using TIEPDFObjectList = std::vector<std::unique_ptr<TIEPDFObject>>;
// The page dictionaries of a document, in order (listed, so owned by the document).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

void IEStreamWriteLine(platform::TStream& Stream, const std::string& Text);
void IEStreamWriteStr(platform::TStream& Stream, const std::string& Text);
// Text with Fill prepended up to Length characters; longer text unchanged.
std::string IEPadLeft(const std::string& Text, int32_t Length, char Fill);

// "%PDF-1.4", then "%" and the four bytes C8 D2 F0 FE (each line ending in a line feed).
void IEPDFWriteHeader(platform::TStream& Stream);
// Lists Obj (the list takes it) and numbers it by the new list count; answers Obj.
template <typename T> T* IEPDFAddObject(TIEPDFObjectList& List, T* Obj) {
    List.emplace_back(Obj);
    Obj->ObjectNumber = int32_t(List.size());
    return Obj;
}
// "N 0 obj", the object, "endobj" for every listed object; each one's Offset is where its
// line starts.
void IEPDFWriteObjects(platform::TStream& Stream, TIEPDFObjectList& List);
// The cross-reference table and the trailer (root object 1, Info listed).
void IEPDFWriteXrefTrailer(platform::TStream& Stream, const TIEPDFObjectList& List,
                           const TIEPDFDictionaryObject& Info);
// The catalog (Type /Catalog), listed: it must be the first listed object.
TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& List);
// The page tree root, listed, with Kids and Count; every page gets "Parent", the catalog
// "Pages".
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& List, const TIEPDFPageList& Pages);
// One page (Type, Resources when given, MediaBox, which the page takes, Contents), listed and
// appended to Pages.
TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& List, TIEPDFPageList& Pages,
                                        const TIEPDFObject* Resources, int32_t ContentsNumber,
                                        TIEPDFArrayObject* MediaBox);

} // namespace imaging
