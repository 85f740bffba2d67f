#include "text/xml_entities.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"

namespace velmar::test {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

TEST(XmlEntities, ReferencesAreResolved) {
    const std::pair<const char*, const char*> cases[] = {
        {"x &amp; y &#x41;", "x & y A"},
        {"&AMP;&Amp;&lt;&GT;&quot;&apos;&nbsp;", "&&<>\"'\u00a0"},
        // Names HTML spells in two cases: the exact spelling wins, a folded one gives the small.
        {"&Oslash;&oslash;&OSLASH;&Dagger;&dagger;&euro;", "\u00d8\u00f8\u00f8\u2021\u2020\u20ac"},
        {"&#65;&#x42;&#X43;&#x1F600;&#1114111;", "ABC\U0001F600\U0010FFFF"},
        // Not references: the '&' stays as it stands.
        {"&#x110000;&#1114112;&#xD800;&#57343;", "&#x110000;&#1114112;&#xD800;&#57343;"},
        {"&#0;&#x0;&#;&#x;&#12a;&#-1;", "&#0;&#x0;&#;&#x;&#12a;&#-1;"},
        {"&bogus;&amp &;", "&bogus;&amp &;"},
        {"&abcdefghij;&thetasym;", "&abcdefghij;\u03d1"},
        {"&\u00e9;&amp;", "&\u00e9;&"},
        {"a & b &", "a & b &"},
        {"&#x0000041;&#00000065;", "AA"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        std::u16string out = u"kept:";
        AppendResolvingReferences(out, ToUtf16(text));
        EXPECT_EQ(ToUtf8(out), std::string("kept:") + expected) << text;
    }
}

}  // namespace
}  // namespace velmar::test
