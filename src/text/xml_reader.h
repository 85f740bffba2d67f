#pragma once
// A small, tolerant, read-only XML reader. It loads one file as UTF-16 text (whatever the file's
// encoding), indexes its elements and lets the caller step from the root to named children and
// take their text. Faults in the markup never stop it: they are described in the status text and
// indexing goes on as far as it can.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class XmlDocument {
  public:
    // Document flags.
    static constexpr uint32_t kUtf16LeBom = 0x01;
    static constexpr uint32_t kUtf8Bom = 0x04;
    static constexpr uint32_t kUtf16BeBom = 0x80;

    // The navigation position; 0 = none. Kept opaque to callers: save it and restore it.
    struct Position {
        uint32_t parent = 0;
        uint32_t current = 0;
        uint32_t child = 0;
    };

    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads and decodes the file, then parses it. True when the file was opened and read in
    // full; the parse outcome shows only in the status.
    bool LoadFile(std::u16string_view path);
    // LoadFile's decoding and parsing on file contents already in memory.
    bool LoadBytes(std::string_view bytes);
    // Replaces the document text (up to its first NUL) without parsing it; ParseText follows.
    void SetText(std::u16string_view text);

    // Rebuilds the element index from the text and clears the position. True when the document
    // is well-formed: no fault and exactly one top-level element.
    bool ParseText();

    void Rewind();
    // Next sibling (among the parent's children) whose name matches; empty name matches all.
    bool FindElement(std::u16string_view name = {});
    // Next child of the current element whose name matches.
    bool FindChild(std::u16string_view name = {});
    // Steps into the current child: it becomes the current element.
    bool EnterChild();
    // The text of the current child; empty for none, for an element with child elements and for
    // one without an end tag of its own.
    std::u16string ChildText() const;
    const std::u16string& Status() const { return status_; }

    Position SavePosition() const { return pos_; }
    // Restores a position saved from this document since its last parse; anything else rewinds.
    void RestorePosition(const Position& pos);

    uint32_t Flags() const { return flags_; }
    // The result of the last LoadFile or LoadBytes (false before any).
    bool FileRead() const { return fileRead_; }
    // The document text, without its final NUL.
    std::u16string_view Text() const { return {text_.get(), textLength_}; }
    // Number of indexed elements (entry 0, the document itself, not counted).
    uint32_t ElementCount() const { return count_ == 0 ? 0 : count_ - 1; }

  private:
    struct Entry;
    struct FreeMemory {
        void operator()(void* memory) const;
    };

    Entry& At(uint32_t i);
    const Entry& At(uint32_t i) const;
    uint32_t NewEntry();
    void Reserve(uint64_t target);
    void ResizeBlock(size_t block, uint32_t size);
    bool NameMatches(uint32_t element, std::u16string_view name) const;
    void ClearText();
    char16_t* NewText(size_t units);
    void EndText(size_t units);
    void ResetIndex(uint32_t capacity);

    // The text, then a run of NULs as padding for scans that read several units at a time.
    std::unique_ptr<char16_t[], FreeMemory> text_;
    uint32_t textLength_ = 0;
    // Blocks of at most 65,536 entries: entry i is in block i / 65,536 at slot i % 65,536.
    std::vector<std::unique_ptr<Entry[], FreeMemory>> blocks_;
    std::vector<uint32_t> blockSizes_;
    uint32_t count_ = 0;     // entries in use, entry 0 included
    uint32_t capacity_ = 0;  // entries the index has room for
    Position pos_;
    uint32_t flags_ = 0;
    bool fileRead_ = false;
    std::u16string status_;
};

}  // namespace velmar
