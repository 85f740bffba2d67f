#include "text/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

std::string StatusOf(const XmlDocument& doc) {
    return ToUtf8(doc.Status());
}

struct ParseCase {
    const char* text;
    bool wellFormed;
    const char* status;
};

TEST(XmlReader, StatusOfEveryFaultKind) {
    const ParseCase cases[] = {
        {"<a/>", true, ""},
        {"<?xml version=\"1.0\"?><!-- c --><a x='1' y=\"2>3\">t<![CDATA[<]]></a>\n", true, ""},
        {"<!DOCTYPE a [<!ENTITY b \"c>d\"><!-- > --><?p >?>]><a/>", true, ""},
        {"", false, "Empty document"},
        {" \r\n\t", false, "No root element"},
        {"<!-- only a comment -->", false, "No root element"},
        {"<a/><b/>", false, "Root element has sibling"},
        {"<a><b>x</a>", false, "End tag 'a' at offset 8 does not match start tag 'b' at offset 3"},
        {"<a></b></a>", false, "No start tag for end tag 'b' at offset 3"},
        {"</b><a/>", false, "No start tag for end tag 'b' at offset 0"},
        {"<a>text", false, "Element 'a' at offset 0 not ended"},
        {"<a>< b</a>", false, "Incorrect tag name character at offset 3"},
        {"<a><1></a>", false, "Incorrect tag name character at offset 3"},
        {"<a><!x></a>", false, "Incorrect ! tag at offset 3"},
        {"<a><!-x></a>", false, "Incorrect comment tag at offset 3"},
        {"<a><![x></a>", false, "Incorrect tag at offset 3"},
        {"<a><!-- x</a>", false, "Comment at offset 3 unterminated"},
        {"<a><![CDATA[x</a>", false, "CDATA Section at offset 3 unterminated"},
        {"<a><?pi x</a>", false, "Processing instruction at offset 3 unterminated"},
        {"<a><b x=\"1</a>", false, "Element tag at offset 3 unterminated"},
        {"<a></a", false, "Element end tag at offset 3 unterminated"},
        {"<a><!DOCTYPE x [ <!ENTITY y \"z>\">", false, "Doctype at offset 3 unterminated"},
        {"<a><!ENTITY y", false, "tag at offset 3 unterminated"},
        {"<a/><", false, "tag at offset 4 unterminated"},
        // End tags are matched by their name up to a delimiter.
        {"<a></a\t>", true, ""},
        {"<a x='1'></a x>", true, ""},
        {"<a=b></a>", true, ""},
        {"<ab></a></ab>", false, "No start tag for end tag 'a' at offset 4"},
        {"<a></ab></a>", false, "No start tag for end tag 'ab' at offset 3"},
        // Only the first fault is kept; the document checks replace it.
        {"<a></b></c></a>", false, "No start tag for end tag 'b' at offset 3"},
        {"<a></b></a><c/>", false, "Root element has sibling"},
    };
    for (const ParseCase& c : cases) {
        XmlDocument doc;
        doc.SetText(ToUtf16(c.text));
        EXPECT_EQ(doc.ParseText(), c.wellFormed) << c.text;
        EXPECT_EQ(StatusOf(doc), c.status) << c.text;
    }
    EXPECT_EQ(StatusOf(XmlDocument()), "Empty document");
}

TEST(XmlReader, EmptyElementTags) {
    // Whether a '/' before '>' ends the element depends on what stands before it.
    const std::pair<const char*, bool> cases[] = {
        {"<a/>", true},
        {"<a />", true},
        {"<a x=\"1\"/>", true},
        {"<a x='1'/>", true},
        {"<a b\"/>", true},
        {"<a x=1/>", false},
        {"<a x=/>", false},
        {"<a x= />", false},
        {"<a/ >", false},
        {"<a x=\"/>\"/>", true},
        {"<a\tx = \"1\" />", true},
    };
    for (const auto& [text, empty] : cases) {
        XmlDocument doc;
        doc.SetText(ToUtf16(text));
        EXPECT_EQ(doc.ParseText(), empty) << text << ": " << StatusOf(doc);
        EXPECT_EQ(doc.ElementCount(), 1u) << text;
    }
}

std::u16string TextOf(const std::string& content) {
    XmlDocument doc;
    doc.SetText(ToUtf16("<r><t>" + content + "</t></r>"));
    doc.ParseText();
    if (!doc.FindChild(u"t")) return u"<not found>";
    return doc.ChildText();
}

TEST(XmlReader, ElementText) {
    const std::pair<const char*, const char*> cases[] = {
        {"x &amp; y &#x41;", "x & y A"},
        {" OK ", " OK "},
        {"line\r\n  two\t", "line\r\n  two\t"},
        {"<![CDATA[<b>]]> tail", "<b> tail"},
        {"<![CDATA[&amp;]]>", "&amp;"},
        {"  <!-- c -->  ", ""},
        {"x<!--c-->y<?p?>z", "xyz"},
        {"a &amp;<!--c--> b &lt;", "a & b <"},
        {"<u/>", ""},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(ToUtf8(TextOf(content)), expected) << content;
}

TEST(XmlReader, ImplicitClosingMovesChildrenUp) {
    XmlDocument doc;
    doc.SetText(u"<r><e/><n><c>x</c></n><a><b>x</a><u>y</r>");
    EXPECT_FALSE(doc.ParseText());
    EXPECT_EQ(StatusOf(doc), "End tag 'a' at offset 30 does not match start tag 'b' at offset 25");
    // No text for an empty-element tag, an element with children (n, and a, which keeps b) or
    // one closed implicitly (b, u).
    for (const char16_t* name : {u"e", u"n", u"a", u"u"}) {
        doc.Rewind();
        ASSERT_TRUE(doc.FindChild(name)) << ToUtf8(name);
        EXPECT_EQ(doc.ChildText(), u"") << ToUtf8(name);
    }
    doc.Rewind();
    ASSERT_TRUE(doc.FindChild(u"a"));
    ASSERT_TRUE(doc.EnterChild());
    ASSERT_TRUE(doc.FindChild(u"b"));
    EXPECT_EQ(doc.ChildText(), u"");
    // u was closed at </r> and stays the last child of r; c stays inside n.
    doc.Rewind();
    EXPECT_FALSE(doc.FindChild(u"b"));
    EXPECT_TRUE(doc.FindChild(u"a"));
    EXPECT_TRUE(doc.FindChild(u"u"));
    EXPECT_FALSE(doc.FindChild());
    doc.Rewind();
    EXPECT_FALSE(doc.FindChild(u"c"));
    ASSERT_TRUE(doc.FindChild(u"n"));
    ASSERT_TRUE(doc.EnterChild());
    ASSERT_TRUE(doc.FindChild(u"c"));
    EXPECT_EQ(doc.ChildText(), u"x");

    // An element closed implicitly hands its children to its parent: they follow it.
    doc.SetText(u"<r><a><b>1</b><c>2</c></r>");
    doc.ParseText();
    EXPECT_EQ(StatusOf(doc), "End tag 'r' at offset 23 does not match start tag 'a' at offset 3");
    doc.Rewind();
    EXPECT_TRUE(doc.FindChild(u"a"));
    EXPECT_TRUE(doc.FindChild(u"b"));
    EXPECT_EQ(doc.ChildText(), u"1");
    EXPECT_TRUE(doc.FindChild(u"c"));
    EXPECT_EQ(doc.ChildText(), u"2");
}

TEST(XmlReader, UnendedElementsAtTheEndBecomeTopLevel) {
    XmlDocument doc;
    doc.SetText(u"<a><b><c>text</c>");
    EXPECT_FALSE(doc.ParseText());
    EXPECT_EQ(StatusOf(doc), "Root element has sibling");
    EXPECT_TRUE(doc.FindElement(u"a"));
    EXPECT_TRUE(doc.FindElement(u"b"));
    EXPECT_TRUE(doc.FindElement(u"c"));  // c ended, but its parent b did not
    EXPECT_FALSE(doc.FindElement());
    doc.Rewind();
    ASSERT_TRUE(doc.FindElement(u"b"));
    ASSERT_TRUE(doc.FindChild(u"c") == false);
}

TEST(XmlReader, NavigationAndNameMatching) {
    XmlDocument doc;
    doc.SetText(u"<root><k>1</k><kk>2</kk><k>3</k><sec><k>4</k></sec></root>");
    ASSERT_TRUE(doc.ParseText());
    // FindChild selects the root first, then walks its children from after the current one.
    EXPECT_TRUE(doc.FindChild(u"k"));
    EXPECT_EQ(doc.ChildText(), u"1");
    EXPECT_TRUE(doc.FindChild(u"k"));
    EXPECT_EQ(doc.ChildText(), u"3");
    EXPECT_FALSE(doc.FindChild(u"k"));
    EXPECT_EQ(doc.ChildText(), u"3");  // a failed search keeps the position
    // A requested name may go on with a blank, '=', '/', '[' or ']' after the element's name.
    for (const char16_t* name : {u"kk", u"kk x", u"kk=1", u"kk/y", u"kk[2]", u"kk]"}) {
        doc.Rewind();
        EXPECT_TRUE(doc.FindChild(name)) << ToUtf8(name);
        EXPECT_EQ(doc.ChildText(), u"2") << ToUtf8(name);
    }
    for (const char16_t* name : {u"kkk", u"kk.", u"K", u"sec2"}) {
        doc.Rewind();
        EXPECT_FALSE(doc.FindChild(name)) << ToUtf8(name);
    }
    doc.Rewind();
    EXPECT_TRUE(doc.FindChild(u"sec"));
    EXPECT_TRUE(doc.EnterChild());
    EXPECT_TRUE(doc.FindChild(u"k"));
    EXPECT_EQ(doc.ChildText(), u"4");
    EXPECT_FALSE(doc.EnterChild() && doc.FindChild());  // k has no children
    doc.Rewind();
    EXPECT_FALSE(doc.EnterChild());
    EXPECT_TRUE(doc.FindElement(u"root"));
    EXPECT_FALSE(doc.FindElement(u"root"));
}

// Documents of every size are indexed in blocks; the deepest nesting needs no recursion.
TEST(XmlReader, LargeAndDeepDocuments) {
    const int kCount = 200000;
    std::u16string flat = u"<r>";
    for (int i = 0; i < kCount; ++i)
        flat += u"<e>" + ToUtf16(std::to_string(i)) + u"</e>";
    flat += u"</r>";
    XmlDocument doc;
    doc.SetText(flat);
    ASSERT_TRUE(doc.ParseText()) << StatusOf(doc);
    EXPECT_EQ(doc.ElementCount(), uint32_t(kCount + 1));
    int seen = 0;
    std::u16string last;
    while (doc.FindChild(u"e")) {
        ++seen;
        last = doc.ChildText();
    }
    EXPECT_EQ(seen, kCount);
    EXPECT_EQ(last, ToUtf16(std::to_string(kCount - 1)));

    const int kDepth = 300000;
    std::u16string deep;
    for (int i = 0; i < kDepth; ++i)
        deep += u"<d>";
    deep += u"<t>deep</t>";
    for (int i = 0; i < kDepth; ++i)
        deep += u"</d>";
    doc.SetText(deep);
    ASSERT_TRUE(doc.ParseText()) << StatusOf(doc);
    int depth = 0;
    while (doc.FindChild(u"d") && doc.EnterChild())
        ++depth;
    EXPECT_EQ(depth, kDepth - 1);
    ASSERT_TRUE(doc.FindChild(u"t"));
    EXPECT_EQ(doc.ChildText(), u"deep");

    // Cut off before any end tag: every element is closed implicitly, each moved only once.
    doc.SetText(deep.substr(0, deep.find(u"</d>")));
    EXPECT_FALSE(doc.ParseText());
    EXPECT_EQ(StatusOf(doc), "Root element has sibling");
    EXPECT_EQ(doc.ElementCount(), uint32_t(kDepth + 1));
    int topLevel = 0;
    while (doc.FindElement())
        ++topLevel;
    EXPECT_EQ(topLevel, kDepth + 1);
}

// Names, attribute values and end tags of every length up to past two blocks of 8 units, and
// so on both sides of any point where a scan changes how it reads.
TEST(XmlReader, TagsOfEveryLength) {
    for (size_t length = 1; length <= 20; ++length) {
        const std::string name = "n" + std::string(length - 1, 'x');
        const std::string value(length, 'v');
        const std::string element = "<" + name + " a=\"" + value + "\" b='" + value +
                                    "' c=" + value + ">" + value + "</" + name + ">";
        XmlDocument doc;
        doc.SetText(ToUtf16("<r>" + element + "</r>"));
        EXPECT_TRUE(doc.ParseText()) << element << ": " << StatusOf(doc);
        EXPECT_TRUE(doc.FindChild(ToUtf16(name))) << element;
        EXPECT_EQ(ToUtf8(doc.ChildText()), value) << element;

        // An end tag that differs in its last unit, or goes on past the name, ends nothing.
        std::string other = name;
        other.back() = 'y';
        for (const std::string& end : {other, name + "z"}) {
            const std::string text = "<r><" + name + ">x</" + end + "></r>";
            doc.SetText(ToUtf16(text));
            EXPECT_FALSE(doc.ParseText()) << text;
            EXPECT_EQ(StatusOf(doc), "No start tag for end tag '" + end + "' at offset " +
                                         std::to_string(6 + length))
                << text;
        }

        // A quoted value that runs into the end of the text.
        const std::string cut = "<r><" + name + " a=\"" + value;
        doc.SetText(ToUtf16(cut));
        EXPECT_FALSE(doc.ParseText()) << cut;
        EXPECT_EQ(StatusOf(doc), "Element tag at offset 3 unterminated") << cut;
    }
}

// Units above ASCII are letters wherever they stand, also those whose low byte is a character
// that matters to the reader ('<', '>', '/', '=', '"', a blank) and the full-width '>'.
TEST(XmlReader, UnitsAboveAsciiAreOrdinary) {
    for (const char16_t c : {u'\u013C', u'\u013E', u'\u012F', u'\u013D', u'\u0122', u'\u0120',
                             u'\u0100', u'\uFF1E', u'\uFFFF'}) {
        const std::u16string name = u"e" + std::u16string(1, c);
        const std::u16string one(1, c);
        const std::u16string text = u"<r><" + name + u" a=" + one + u" b=\"" + one + u"\" " + one +
                                    u"=\"1\">" + one + u"</" + name + u"></r>";
        XmlDocument doc;
        doc.SetText(text);
        EXPECT_TRUE(doc.ParseText()) << int(c) << ": " << StatusOf(doc);
        EXPECT_TRUE(doc.FindChild(name)) << int(c);
        EXPECT_EQ(doc.ChildText(), one) << int(c);
    }
}

// Encodings -------------------------------------------------------------------------------

std::string Utf16Le(std::u16string_view s, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

std::string Utf16Be(std::u16string_view s) {
    std::string out = "\xFE\xFF";
    for (char16_t c : s) {
        out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

std::u16string TextOfT(XmlDocument& doc) {
    doc.Rewind();
    return doc.FindChild(u"t") ? doc.ChildText() : u"<not found>";
}

TEST(XmlReader, OneDocumentInEveryEncodingGivesTheSameText) {
    const std::u16string text = u"Gr\u00fc\u00dfe & caf\u00e9";
    const std::u16string doc16 = u"<r><t>Gr\u00fc\u00dfe &amp; caf\u00e9</t></r>";
    const std::string utf8 = ToUtf8(doc16);
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><t>Gr\xfc\xdf"
        "e &amp; caf\xe9</t></r>";
    const std::pair<std::string, std::string> cases[] = {
        {utf8, "UTF-8 length 33 to 30 wide chars "},
        {"\xEF\xBB\xBF" + utf8, "UTF-8 BOM + length 33 to 30 wide chars "},
        {" " + utf8, "ANSI length 34 (used UTF-8 detection) to 31 wide chars "},
        {Utf16Le(doc16, true), "UTF-16LE BOM + length 30 "},
        {Utf16Be(doc16), "UTF-16BE BOM + length 30 endian swap "},
        {latin1, "ISO-8859-1 length 73 to 73 wide chars "},
        // A mark wins over what the declaration says.
        {Utf16Le(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc16, true),
         "UTF-16LE BOM + length 73 "},
        // Not UTF-8 and no declaration: the ANSI code page.
        {" <r><t>Gr\xfc\xdf"
         "e &amp; caf\xe9</t></r>",
         "ANSI length 31 (used UTF-8 detection) to 31 wide chars "},
    };
    for (const auto& [bytes, status] : cases) {
        XmlDocument doc;
        EXPECT_TRUE(doc.LoadBytes(bytes));
        EXPECT_EQ(StatusOf(doc), status);
        EXPECT_EQ(TextOfT(doc), text) << status;
    }
}

// UTF-8 files are decoded in blocks: characters across the blocks' edges, a run of bytes that
// continue no sequence, and a zero byte far into the file all read as in a small one.
TEST(XmlReader, LargeUtf8Files) {
    std::string body;
    for (int i = 0; body.size() < 300000; ++i)
        body += std::string(size_t(i % 7), 'a') + "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9";
    const std::string bad(70000, '\x80');
    for (const std::string& content : {body, body + bad + body}) {
        const std::string file = "<r><t>" + content + "</t></r>";
        XmlDocument doc;
        EXPECT_TRUE(doc.LoadBytes(file));
        EXPECT_EQ(TextOfT(doc), ToUtf16(content));
        EXPECT_EQ(doc.Text().size(), ToUtf16(file).size());
        EXPECT_EQ(StatusOf(doc).find("nulls"), std::string::npos);
    }
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBytes("<r><t>" + body + std::string(1, '\0') + "z</t></r>"));
    EXPECT_NE(StatusOf(doc).find("(1 nulls removed)"), std::string::npos) << StatusOf(doc);
    EXPECT_EQ(TextOfT(doc), ToUtf16(body + "z"));
}

// UTF-8 is decoded a block of bytes at a time: every kind of sequence, well-formed or not, and
// a zero byte, at every place in a block and at the very end of the file, read as the program's
// decoder reads the whole file.
TEST(XmlReader, Utf8SequencesAtEveryPlaceInABlock) {
    const std::string sequences[] = {
        "\xC3\xA9",          // two bytes
        "\xE2\x82\xAC",      // three bytes
        "\xF0\x9F\x98\x80",  // four bytes: a surrogate pair
        "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xC3\xA9",
        "\xC0\xAF",          // an overlong form
        "\xC1\xBF",          // another
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xC3",              // cut short by the next byte
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\x80\xBF",  // bytes that continue nothing
        "\xFF\xFE",
        "\xC3\xC3\xA9",  // a lead byte, then a whole sequence
    };
    for (const std::string& sequence : sequences) {
        for (size_t shift = 0; shift < 40; ++shift) {
            const std::string content = std::string(shift, 'a') + sequence + "z";
            const std::string file = "<r><t>" + content + "</t></r>";
            XmlDocument doc;
            EXPECT_TRUE(doc.LoadBytes(file));
            EXPECT_EQ(TextOfT(doc), ToUtf16(content)) << shift;
            EXPECT_EQ(doc.Text(), ToUtf16(file)) << shift;
            EXPECT_EQ(StatusOf(doc).find("nulls"), std::string::npos) << shift;

            // At the end of the file, cut short or not.
            const std::string tail = "<r/>" + std::string(shift, ' ') + sequence;
            EXPECT_TRUE(doc.LoadBytes(tail));
            EXPECT_EQ(doc.Text(), ToUtf16(tail)) << shift;
        }
    }
    for (size_t at = 0; at < 40; ++at) {
        std::string content(40, 'a');
        content.replace(at / 2, 2, "\xC3\xA9");
        content[at] = '\0';
        const std::string file = "<r><t>" + content + "</t></r>";
        XmlDocument doc;
        EXPECT_TRUE(doc.LoadBytes(file));
        std::string kept = content;
        kept.erase(at, 1);
        EXPECT_EQ(TextOfT(doc), ToUtf16(kept)) << at;
        EXPECT_NE(StatusOf(doc).find("(1 nulls removed)"), std::string::npos) << at;
    }
}

TEST(XmlReader, ZeroUnitsAreRemoved) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBytes(std::string("<r><t>a\0b\0</t></r>", 18)));
    EXPECT_EQ(StatusOf(doc), "UTF-8 length 18 (2 nulls removed) to 16 wide chars ");
    EXPECT_EQ(TextOfT(doc), u"ab");
    // A UTF-16 file without a mark loses its zero bytes and reads as 8-bit text.
    EXPECT_TRUE(doc.LoadBytes(Utf16Le(u"<r><t>ok</t></r>", false)));
    EXPECT_EQ(StatusOf(doc), "UTF-8 length 32 (16 nulls removed) to 16 wide chars ");
    EXPECT_EQ(TextOfT(doc), u"ok");
    EXPECT_TRUE(doc.LoadBytes(Utf16Le(std::u16string(u"<r><t>a\0b</t></r>", 17), true)));
    EXPECT_EQ(StatusOf(doc), "UTF-16LE BOM + length 17 (1 nulls removed) ");
    EXPECT_EQ(TextOfT(doc), u"ab");
}

TEST(XmlReader, DeclaredEncodings) {
    const std::pair<std::string, std::string> cases[] = {
        // The XML declaration, in any case of the name; single quotes.
        {"<?xml version='1.0' encoding='windows-1251'?><r><t>\xcf\xf0\xe8</t></r>",
         "\u041f\u0440\u0438"},
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r><t>\xf0\xd2\xc9</t></r>",
         "\u041f\u0440\u0438"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><t>\x93\xfa\x96\x7b</t></r>",
         "\u65e5\u672c"},
        {"<?xml version=\"1.0\" encoding=\"latin1\"?><r><t>\xe9</t></r>", "\u00e9"},
        // An HTML meta element names the character set.
        {"<html><head><title>x</title><meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=iso-8859-7\"/></head><t>\xe1</t></html>",
         "\u03b1"},
        // A name iconv knows though the table does not.
        {"<?xml version=\"1.0\" encoding=\"ISO_8859-16\"?><r><t>\xa1</t></r>", "\u0104"},
    };
    for (const auto& [bytes, text] : cases) {
        XmlDocument doc;
        EXPECT_TRUE(doc.LoadBytes(bytes));
        EXPECT_EQ(ToUtf8(TextOfT(doc)), text) << StatusOf(doc);
    }
    // The walk stops at the first element that is not html, at </head>, and does not examine a
    // second processing instruction.
    const std::pair<std::string, std::string> ignored[] = {
        {"<r/><?xml version=\"1.0\" encoding=\"koi8-r\"?>", "UTF-8 "},
        {"<?pi?><?xml version=\"1.0\" encoding=\"koi8-r\"?><r/>", "UTF-8 "},
        {"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=koi8-r\">",
         "UTF-8 "},
        {"<?xml version=\"1.0\"?><r/>", "UTF-8 "},
        {" <?xml version=\"1.0\" encoding=\"koi8-r\"?><r/>", "koi8-r "},
    };
    for (const auto& [bytes, prefix] : ignored) {
        XmlDocument doc;
        doc.LoadBytes(bytes);
        EXPECT_EQ(StatusOf(doc).substr(0, prefix.size()), prefix) << bytes;
    }
    // Wide code pages cannot be read from 8-bit text.
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"UTF-32LE\"?><r/>"));
    EXPECT_EQ(StatusOf(doc), "UTF-32LE length 45 to 0 wide chars  Empty document");
    // Bytes that are not UTF-8 in a file taken as UTF-8 become replacement characters.
    EXPECT_TRUE(
        doc.LoadBytes("<r><t>a\xff"
                      "b\xc3</t></r>"));
    EXPECT_EQ(TextOfT(doc), u"a\uFFFDb\uFFFD");
}

TEST(XmlReader, FilesThatCannotBeRead) {
    TempDir dir;
    XmlDocument doc;
    doc.SetText(u"<r/>");
    doc.ParseText();
    EXPECT_FALSE(doc.LoadFile(dir.folder() + u"missing.xml"));
    EXPECT_EQ(StatusOf(doc), "No such file or directory");
    EXPECT_EQ(doc.ElementCount(), 0u);
    EXPECT_TRUE(doc.Text().empty());
    EXPECT_FALSE(doc.FindChild());
    dir.Write("a", "<r/>");
    EXPECT_FALSE(doc.LoadFile(dir.folder() + std::u16string(u"a\0b", 3)));
    EXPECT_EQ(StatusOf(doc), "No such file or directory");
    EXPECT_FALSE(doc.LoadFile(dir.folder()));
    EXPECT_EQ(StatusOf(doc), "Is a directory");

    dir.Write("empty.xml", "");
    EXPECT_TRUE(doc.LoadFile(dir.folder() + u"empty.xml"));
    EXPECT_EQ(StatusOf(doc), "ANSI 0 length  Empty document");
    dir.Write("bom.xml", "\xFF\xFE");
    EXPECT_TRUE(doc.LoadFile(dir.folder() + u"bom.xml"));
    EXPECT_EQ(StatusOf(doc), "UTF-16LE BOM + 0 length  Empty document");
    EXPECT_EQ(doc.Flags(), XmlDocument::kUtf16LeBom);

    dir.Write("bad.xml", "\xEF\xBB\xBF<r><t>x</r>");
    EXPECT_TRUE(doc.LoadFile(dir.folder() + u"bad.xml"));
    EXPECT_EQ(StatusOf(doc),
              "UTF-8 BOM + length 11 to 11 wide chars  End tag 'r' at offset 8 does not match "
              "start tag 't' at offset 3");
    EXPECT_EQ(doc.Flags(), XmlDocument::kUtf8Bom);
}

}  // namespace
}  // namespace velmar::test
