/*
 * Runs small XML documents through xml::Reader and compares what comes out with expected lists.
 * The helpers `events` and `names` loop on read() until it returns false, refill one Event, and
 * turn it into a short string by its kind; the first shows raw names and attributes, the second
 * local names with a letter for the resolved namespace. `element_text` instead stops at the first
 * text event, for tests of references. Broken markup appears in the tables next to well-formed
 * input, because the reader is expected to give a definite result for it rather than report an
 * error. Two tests use inputs with 200,000 repetitions to exercise work that must grow linearly.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "brelvo_core/parse/xml.hpp"

namespace xml = brelvo_core::parse::xml;

namespace {

// Events in a compact text form: <name a=v ...> or <name/>, </name>, "text".
std::vector<std::string> events(std::string_view text) {
    std::vector<std::string> out;
    xml::Reader r(text);
    xml::Event ev;
    while (r.read(ev)) {
        std::string s;
        switch (ev.kind) {
            case xml::Event::Kind::Tag: {
                s = "<";
                s += ev.tag.name;
                auto add = [&](const xml::Attr& a) {
                    s += ' ';
                    s += a.name;
                    s += '=';
                    s += a.value.str();
                };
                // Attributes sit in two places: the first inline_count in a fixed array, the rest
                // in `overflow`. Walking the array first and the overflow second gives them in
                // document order, which the six-attribute case a to f depends on.
                for (std::size_t i = 0; i < ev.tag.attrs.inline_count; ++i) add(ev.tag.attrs.inline_attrs[i]);
                for (const auto& a : ev.tag.attrs.overflow) add(a);
                s += ev.tag.self_closing ? "/>" : ">";
                break;
            }
            case xml::Event::Kind::End:
                s = "</";
                // The name is taken up to the '>' with nothing trimmed, so "</row >" gives the
                // name "row " and prints with its space. Without a '>' the name runs to the end of
                // the input, as in "</unclosed".
                s += ev.end;
                s += '>';
                break;
            case xml::Event::Kind::Text:
                s = "\"";
                s += ev.text.str();
                s += '"';
                break;
        }
        out.push_back(s);
    }
    return out;
}

using V = std::vector<std::string>;

}  // namespace

// Pins the exact events for broken input too. The character where an attribute's value should open
// serves as its delimiter, whatever it is. In "<a b>text</a>" that is '>', so b has the value
// "text</a" and the end of input closes the tag. In "<a b=1 c="2">x1y" it is '1': b's value runs
// to the next '1' and takes in what looks like a second attribute and the tag's end, then y
// follows with an empty value. An unfinished processing instruction or comment gives no event, but
// unfinished CDATA still gives its text.
TEST(XmlReader, Events) {
    struct Case {
        std::string text;
        V want;
    };
    const std::vector<Case> cases = {
        {R"(<?xml version="1.0"?><a x="1" y='2'/>)", {"<a x=1 y=2/>"}},
        {"<a>1 &lt; 2 &amp;&amp; &#65;&#x42;&#X43;</a>", {"<a>", "\"1 < 2 && ABC\"", "</a>"}},
        {"</row >", {"</row >"}},
        {"<a b>text</a>", {"<a b=text</a>"}},
        {R"(<a b=1 c="2">x1y)", {"<a b= c=\"2\">x y=>"}},
        {"<a b", {"<a b=>"}},
        {"<a b=", {"<a b=>"}},
        {"<a b= ", {"<a b=>"}},
        {"<", {"<>"}},
        {"<a> </a>", {"<a>", "\" \"", "</a>"}},
        {"<abc", {"<abc>"}},
        {"<a/>tail", {"<a/>", "\"tail\""}},
        {"</unclosed", {"</unclosed>"}},
        {"<?pi no end", {}},
        {R"(<a x="&quot;&apos;&gt;"/>)", {"<a x=\"'>/>"}},
        {"<a\tb='1'\nc='2'\rd='3'\fe='4' f='5' g='6'/>", {"<a b=1 c=2 d=3 e=4 f=5 g=6/>"}},
        // Comments end at "-->"; CDATA sections are character data taken as written.
        {"<t><!-- a > b --></t>", {"<t>", "</t>"}},
        {"<t>x<![CDATA[a<b>&amp;]]>y</t>", {"<t>", "\"x\"", "\"a<b>&amp;\"", "\"y\"", "</t>"}},
        {"<t><![CDATA[no end", {"<t>", "\"no end\""}},
        {"<!-- no end", {}},
        // A multi-byte character as delimiter, and after "/", stays whole.
        {"<a b=\xC3\xA9x\xC3\xA9 c=\"1\"/>", {"<a b=x c=1/>"}},
        {"<a /\xC3\xA9z", {"<a/>", "\"z\""}},
        {"<a /x>", {"<a/>", "\">\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(events(c.text), c.want) << c.text;
}

// Seven attributes are chosen to pass the inline array: p, q, r and s fit in it, while t, u and
// the second t go to the overflow. Lookups must therefore search both places, tell "P" from "p",
// and return nullopt rather than an empty value for a name that is absent.
TEST(XmlReader, AttributeLookup) {
    xml::Reader r(R"(<a p="1" q="2" r="3" s="4" t="5" u="6" t="7"/>)");
    xml::Event ev;
    ASSERT_TRUE(r.read(ev));
    EXPECT_EQ(ev.tag.attrs.size(), 7u);
    EXPECT_EQ(ev.tag.attrs.overflow.size(), 3u);
    EXPECT_EQ(ev.tag.attr("p"), "1");
    EXPECT_EQ(ev.tag.attr("t"), "5");  // the first of duplicates
    EXPECT_EQ(ev.tag.attr("u"), "6");
    EXPECT_EQ(ev.tag.attr("P"), std::nullopt);
    EXPECT_FALSE(r.read(ev));
}

namespace {

// The text of one element holding `raw`, as the reader gives it.
xml::Text element_text(const std::string& document) {
    xml::Reader r(document);
    xml::Event ev;
    // The first read passes the start tag and the second must give the text. These are EXPECT
    // checks because gtest's ASSERT macros return without a value, which a function returning Text
    // can't do. If the result is not owned it can still refer to the characters of `document`, so
    // callers keep that string in a named variable while they use it.
    EXPECT_TRUE(r.read(ev));
    EXPECT_TRUE(r.read(ev));
    EXPECT_EQ(ev.kind, xml::Event::Kind::Text);
    return ev.text;
}

}  // namespace

TEST(XmlUnescape, References) {
    // A reference that can't be resolved stays exactly as written. Numbers are accepted up to
    // 0x10FFFF; 1114112 is 0x110000, one past it, and 0xD800 is a surrogate, so both stay.
    // 4294967296 is 2 to the power 32: in a 32-bit sum it would wrap to 0 and pass for the valid
    // "&#0;", so the range has to hold while digits are added. Twenty digits with leading zeros
    // are still 65. A new '&' ends an unfinished reference, so "&am&amp;" becomes "&am&".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AT&T", "AT&T"},
        {"&foo;&amp;", "&foo;&"},
        {"&#+65;", "A"},
        {"&#x+41;", "A"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {std::string("&#0;"), std::string(1, '\0')},
        {"&#00000000000000000065;", "A"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#;&#x;&#+;", "&#;&#x;&#+;"},
        {"&AMP;&lt", "&AMP;&lt"},
        {"&&amp;;", "&&;"},
        {"& amp;", "& amp;"},
        {"&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
        {"a &am&amp; b", "a &am& b"},
        {"a\r\nb\rc&#13;", "a\nb\nc\r"},
    };
    for (const auto& [in, want] : cases) {
        const std::string document = "<t>" + in + "</t>";
        EXPECT_EQ(element_text(document).str(), want) << in;
    }
    const std::string plain = "<t>plain</t>", reference = "<t>&amp;</t>";
    // Text with nothing to replace is not owned, while a resolved reference makes characters that
    // differ from the document and need storage of their own.
    EXPECT_FALSE(element_text(plain).is_owned);
    EXPECT_TRUE(element_text(reference).is_owned);
}

TEST(XmlUnescape, ManyAmpersandsWithoutSemicolonStayLinear) {
    // Each "&" looks no further than its own run of reference characters.
    std::string text;
    // A search for ';' from each '&' would cross about 300,000 characters on average, some 60
    // billion steps for the whole text. Only the last "&ab" reaches the semicolon, and as "&ab;"
    // is no known reference, the output must equal the input.
    for (int i = 0; i < 200000; ++i) text += "&ab";
    text += ";";
    const std::string document = "<t>" + text + "</t>";
    const std::string out(element_text(document).str());
    EXPECT_EQ(out, text);
}

namespace {

char ns_letter(xml::Ns ns) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when Ns gains one. The '?' after the switch is for a value outside the enumerators.
    switch (ns) {
        case xml::Ns::Undeclared: return 'U';
        case xml::Ns::Main: return 'M';
        case xml::Ns::Relationships: return 'R';
        case xml::Ns::Package: return 'P';
        case xml::Ns::Other: return 'O';
    }
    return '?';
}

// Element events as local name and namespace: <c@M id@R=v>, </c@M>; text is left out.
std::vector<std::string> names(std::string_view text, std::span<const xml::AttrName> keep, xml::Ns vocabulary = xml::Ns::Other) {
    std::vector<std::string> out;
    // With a keep list, xmlns declarations still take effect but do not show among the attributes,
    // which is why no expected string contains them. `vocabulary` is the namespace given to a root
    // whose own namespace is unknown; the default, Other, leaves such a root as it is.
    xml::Reader r(text, keep, vocabulary);
    xml::Event ev;
    while (r.read(ev)) {
        std::string s;
        if (ev.kind == xml::Event::Kind::Tag) {
            s = "<";
            s += ev.tag.local;
            s += '@';
            s += ns_letter(ev.tag.ns);
            for (std::size_t i = 0; i < ev.tag.attrs.size(); ++i) {
                // Indexing runs from 0 to size() - 1 and spares the caller the split between
                // inline and overflow storage that `events` walks by hand.
                const xml::Attr& a = ev.tag.attrs[i];
                s += ' ';
                s += a.local;
                s += '@';
                s += ns_letter(a.ns);
                s += '=';
                s += a.value.str();
            }
            s += ev.tag.self_closing ? "/>" : ">";
        } else if (ev.kind == xml::Event::Kind::End) {
            s = "</";
            s += ev.end_local;
            s += '@';
            s += ns_letter(ev.end_ns);
            s += '>';
        } else {
            // Skips the push_back below, so text between elements leaves no empty string in the
            // list.
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// The order matters: kept(0) is the id and kept(1) is t in the test that reads by position. The id
// must be in the relationships namespace, while the entry without a namespace matches a plain t
// and not a prefixed one such as x:t.
constexpr xml::AttrName KEEP_ID[] = {{"id", xml::Ns::Relationships}, {"t"}};

// `why` is printed when a case fails, since the documents are long and hard to tell apart in a
// failure message.
struct NamedCase {
    const char* why;
    std::string text;
    V want;
};
// These are macros, not constants, because adjacent string literals, raw ones included, are joined
// at compile time: R"(<a xmlns=")" MAIN R"("/>)" becomes one literal. A constexpr variable could
// not stand between them.
#define MAIN "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define STRICT "http://purl.oclc.org/ooxml/spreadsheetml/main"
#define RELS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define RELS_STRICT "http://purl.oclc.org/ooxml/officeDocument/relationships"
#define PKG "http://schemas.openxmlformats.org/package/2006/relationships"

}  // namespace

TEST(XmlNamespaces, PrefixesResolveThroughTheDeclarationsInScope) {
    // A tag's own declarations apply to its name and to attributes written before them, so nothing
    // can be resolved until the whole tag has been read. Declarations end with their element, at
    // once for a self-closing one. With x bound to MAIN on a, "urn:1" on b and STRICT on c, c is
    // M, the following d is O again, and e, after </x:b>, is M. A stray end tag must not remove a
    // scope that it didn't open. U means no declaration applies to an unprefixed name; an unbound
    // prefix or xmlns="" gives O.
    const std::vector<NamedCase> cases = {
        {"nothing declared", "<a><b/></a>", {"<a@U>", "<b@U/>", "</a@U>"}},
        {"default namespace", R"(<a xmlns=")" MAIN R"("><b/></a>)", {"<a@M>", "<b@M/>", "</a@M>"}},
        {"strict default", R"(<a xmlns=")" STRICT R"("/>)", {"<a@M/>"}},
        {"any prefix", R"(<x:a xmlns:x=")" MAIN R"("><x:b/></x:a>)", {"<a@M>", "<b@M/>", "</a@M>"}},
        {"an odd prefix", R"(<_s-1.é:a xmlns:_s-1.é=")" MAIN R"("/>)", {"<a@M/>"}},
        {"an unbound prefix", "<x:a/>", {"<a@O/>"}},
        {"a foreign default", R"(<a xmlns="urn:other"><b/></a>)", {"<a@O>", "<b@O/>", "</a@O>"}},
        {"package relationships", R"(<p:a xmlns:p=")" PKG R"("/>)", {"<a@P/>"}},
        {"declared on an inner element, gone after it",
         R"(<a><b xmlns=")" MAIN R"("><c/></b><d/></a>)", {"<a@U>", "<b@M>", "<c@M/>", "</b@M>", "<d@U/>", "</a@U>"}},
        {"declared on a self-closing element, gone after it",
         R"(<x:a xmlns:x=")" MAIN R"("/><x:a/>)", {"<a@M/>", "<a@O/>"}},
        {"a prefix rebound inside, restored after",
         R"(<x:a xmlns:x=")" MAIN R"("><x:b xmlns:x="urn:other"><x:c/></x:b><x:d/></x:a>)",
         {"<a@M>", "<b@O>", "<c@O/>", "</b@O>", "<d@M/>", "</a@M>"}},
        {"rebound to the main namespace inside",
         R"(<x:a xmlns:x="urn:other"><x:b xmlns:x=")" MAIN R"("/><x:c/></x:a>)", {"<a@O>", "<b@M/>", "<c@O/>", "</a@O>"}},
        {"the default undeclared with xmlns=\"\"",
         R"(<a xmlns=")" MAIN R"("><b xmlns=""><c/></b><d/></a>)", {"<a@M>", "<b@O>", "<c@O/>", "</b@O>", "<d@M/>", "</a@M>"}},
        {"declarations after the name and the attributes that use them",
         R"(<x:a y:id="1" xmlns:x=")" MAIN R"(" xmlns:y=")" RELS R"("/>)", {"<a@M id@R=1/>"}},
        {"nested declarations of one prefix unwind in order",
         R"(<x:a xmlns:x=")" MAIN R"("><x:b xmlns:x="urn:1"><x:c xmlns:x=")" STRICT R"("/><x:d/></x:b><x:e/></x:a>)",
         {"<a@M>", "<b@O>", "<c@M/>", "<d@O/>", "</b@O>", "<e@M/>", "</a@M>"}},
        {"one prefix declared twice in a tag: the later counts",
         R"(<x:a xmlns:x="urn:1" xmlns:x=")" MAIN R"("><x:b/></x:a><x:c/>)", {"<a@M>", "<b@M/>", "</a@M>", "<c@O/>"}},
        {"xmlns: without a prefix declares nothing", R"(<a xmlns:=")" MAIN R"("/>)", {"<a@U/>"}},
        {"a stray end tag does not unbalance the scope",
         R"(</z><x:a xmlns:x=")" MAIN R"("></x:a><x:b/>)", {"</z@U>", "<a@M>", "</a@M>", "<b@O/>"}},
        {"a name with an empty prefix", R"(<a xmlns=")" MAIN R"("><:b/></a>)", {"<a@M>", "<b@O/>", "</a@M>"}},
        {"a declaration holding references", R"(<x:a xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/&#109;ain"/>)", {"<a@M/>"}},
    };
    for (const NamedCase& c : cases) EXPECT_EQ(names(c.text, KEEP_ID), c.want) << c.why;
}

TEST(XmlNamespaces, AnUnknownNamespaceOfTheRootIsThePartsVocabulary) {
    // The root's unknown namespace is adopted by its URI, not by its prefix, so the same URI under
    // another prefix further in is M as well. With xmlns="urn:1" followed by xmlns="urn:old" on
    // the root, the later one is adopted and "urn:1" on b stays O. An empty xmlns on the root is
    // adopted too. Nothing is adopted if the root's namespace is already known, if its prefix is
    // unbound, or if it has no declaration, and an inner element can't make up for that.
    const std::vector<NamedCase> cases = {
        {"an older namespace as the default", R"(<a xmlns="urn:old"><b/></a>)", {"<a@M>", "<b@M/>", "</a@M>"}},
        {"and under any prefix inside", R"(<a xmlns="urn:old"><x:b xmlns:x="urn:old"/></a>)", {"<a@M>", "<b@M/>", "</a@M>"}},
        {"a prefixed root", R"(<x:a xmlns:x="urn:old"><x:b/><c/></x:a>)", {"<a@M>", "<b@M/>", "<c@U/>", "</a@M>"}},
        {"the last of two declarations", R"(<a xmlns="urn:1" xmlns="urn:old"><b xmlns="urn:1"/></a>)", {"<a@M>", "<b@O/>", "</a@M>"}},
        {"inner elements of a foreign namespace stay foreign",
         R"(<a xmlns="urn:old" xmlns:o="urn:other"><o:b/><c xmlns="urn:other"/><d/></a>)",
         {"<a@M>", "<b@O/>", "<c@O/>", "<d@M/>", "</a@M>"}},
        {"no namespace by xmlns=\"\" on the root", R"(<a xmlns=""><b/></a>)", {"<a@M>", "<b@M/>", "</a@M>"}},
        {"a known namespace keeps its meaning", R"(<a xmlns=")" PKG R"("><b xmlns="urn:old"/></a>)", {"<a@P>", "<b@O/>", "</a@P>"}},
        {"the main namespace as the root's", R"(<a xmlns=")" MAIN R"("><b xmlns=""/></a>)", {"<a@M>", "<b@O/>", "</a@M>"}},
        {"an unbound prefix on the root", "<x:a><x:b/></x:a>", {"<a@O>", "<b@O/>", "</a@O>"}},
        {"nothing declared", "<a><b/></a>", {"<a@U>", "<b@U/>", "</a@U>"}},
        {"only the root names it", R"(<a><b xmlns="urn:old"/></a>)", {"<a@U>", "<b@O/>", "</a@U>"}},
    };
    for (const NamedCase& c : cases) EXPECT_EQ(names(c.text, KEEP_ID, xml::Ns::Main), c.want) << c.why;
    // The vocabulary of a relationships part.
    EXPECT_EQ(names(R"(<a xmlns="urn:old"/>)", KEEP_ID, xml::Ns::Package), V{"<a@P/>"});
    // Without a vocabulary the root's unknown namespace stays Other.
    EXPECT_EQ(names(R"(<a xmlns="urn:old"/>)", KEEP_ID), V{"<a@O/>"});
}

TEST(XmlNamespaces, RelationshipIdByNamespace) {
    // The prefix r gets special treatment: r:id counts as a relationship id when r is undeclared
    // or bound to an unknown namespace, but not when r is bound to a known one such as MAIN.
    // Another prefix has to be bound to a relationships namespace. Where two attributes qualify,
    // as q:id="1" and r:id="2" do, the first in the tag is kept.
    const std::vector<NamedCase> cases = {
        {"r declared", R"(<s xmlns:r=")" RELS R"(" r:id="a"/>)", {"<s@U id@R=a/>"}},
        {"strict relationships under another prefix", R"(<s xmlns:q=")" RELS_STRICT R"(" q:id="a"/>)", {"<s@U id@R=a/>"}},
        {"r never declared, as in parts that leave it out", R"(<s r:id="a"/>)", {"<s@U id@R=a/>"}},
        {"r bound to a namespace of no meaning here", R"(<s xmlns:r="r" r:id="a"/>)", {"<s@U id@R=a/>"}},
        {"r bound to the main namespace is not a relationship",
         R"(<r:s xmlns:r=")" MAIN R"(" xmlns:x=")" RELS R"(" r:id="no" x:id="a"/>)", {"<s@M id@R=a/>"}},
        {"another prefix unbound", R"(<s q:id="a"/>)", {"<s@U/>"}},
        {"an unprefixed id is not r:id", R"(<s id="a"/>)", {"<s@U/>"}},
        {"the first of two counts", R"(<s xmlns:q=")" RELS R"(" q:id="1" r:id="2" t="x" t="y"/>)", {"<s@U id@R=1 t@U=x/>"}},
        {"a prefixed t is not t", R"(<s xmlns:x=")" MAIN R"(" x:t="1" t="2"/>)", {"<s@U t@U=2/>"}},
    };
    for (const NamedCase& c : cases) EXPECT_EQ(names(c.text, KEEP_ID), c.want) << c.why;
}

TEST(XmlReader, KeepsOnlyTheAttributesAsked) {
    // However many attributes a tag carries, only the first of each kept name is stored.
    std::string text = "<c";
    // Each round adds a name not asked for, a prefixed t that must not pass for t, and an r:id
    // that counts although r is undeclared. Of these 300,000 attributes only the first r:id is
    // kept.
    for (int i = 0; i < 100000; ++i) text += " a=\"\" b:t=\"\" r:id=\"x\"";
    text += " t=\"s\" t=\"n\"/>";
    xml::Reader r(text, KEEP_ID);
    xml::Event ev;
    ASSERT_TRUE(r.read(ev));
    // One entry for each name in KEEP_ID, so the overflow stays empty. The t values come last in
    // the tag, which shows that reading goes on to its end.
    EXPECT_EQ(ev.tag.attrs.size(), 2u);
    EXPECT_TRUE(ev.tag.attrs.overflow.empty());
    EXPECT_EQ(ev.tag.attr("t"), "s");
    EXPECT_EQ(ev.tag.kept(1), "s");
    EXPECT_EQ(ev.tag.attr("id", xml::Ns::Relationships), "x");
    EXPECT_EQ(ev.tag.kept(0), "x");
    EXPECT_EQ(ev.tag.attr("a"), std::nullopt);
    EXPECT_TRUE(ev.tag.self_closing);
    EXPECT_FALSE(r.read(ev));

    // A reader that keeps nothing still reads the tag's shape.
    xml::Reader none(R"(<a x="1" y='2'/><b>t</b>)", {});
    // An empty keep list means no attributes, unlike the constructor without a list, which keeps
    // all of them. The quoted values must still be skipped correctly, or the next read would not
    // start at <b>.
    ASSERT_TRUE(none.read(ev));
    EXPECT_EQ(ev.tag.attrs.size(), 0u);
    EXPECT_EQ(ev.tag.name, "a");
    EXPECT_TRUE(ev.tag.self_closing);
    ASSERT_TRUE(none.read(ev));
    EXPECT_EQ(ev.tag.name, "b");
}

TEST(XmlNamespaces, ManyDeclarationsStayLinear) {
    // Many nested elements, each rebinding the prefix: every declaration is undone when
    // its element ends, and each tag with declarations is read at most three times.
    std::string text;
    const int depth = 200000;
    // Even levels bind x to MAIN and odd ones to "urn:o", so every end tag brings back a binding
    // different from its own, and an error in undoing them changes the counts below.
    for (int i = 0; i < depth; ++i) text += i % 2 ? "<x:a xmlns:x=\"urn:o\">" : "<x:a xmlns:x=\"" MAIN "\">";
    for (int i = 0; i < depth; ++i) text += "</x:a>";
    text += "<x:b/>";
    xml::Reader r(text);
    xml::Event ev;
    std::size_t main_tags = 0, main_ends = 0;
    while (r.read(ev)) {
        if (ev.kind == xml::Event::Kind::Tag && ev.tag.ns == xml::Ns::Main) ++main_tags;
        if (ev.kind == xml::Event::Kind::End && ev.end_ns == xml::Ns::Main) ++main_ends;
        // All the elements are closed by now, so x is unbound and b must be Other. A binding left
        // over from the outermost element would make it Main.
        if (ev.kind == xml::Event::Kind::Tag && ev.tag.local == "b") {
            EXPECT_EQ(ev.tag.ns, xml::Ns::Other);
        }
    }
    // Half of the 200,000 levels are Main. The end count agrees only if an end tag is resolved
    // before its element's declaration is undone.
    EXPECT_EQ(main_tags, static_cast<std::size_t>(depth / 2));
    EXPECT_EQ(main_ends, static_cast<std::size_t>(depth / 2));
}

TEST(XmlReader, LineEndsAsXmlReadsThem) {
    struct Case {
        std::string text;
        std::string want;  // the text of the first text event, or the value of attribute v
    };
    // A literal CR LF pair or a lone CR becomes one LF, so "a\r\r\nb\n\rc" has two line ends
    // before b and two before c. A CR written as &#13; is left alone, and a literal CR followed by
    // &#10; does not join with it, which gives two LFs. In CDATA the line ends change but "&#13;"
    // stays five plain characters.
    const std::vector<Case> texts = {
        {"<t>a\r\nb</t>", "a\nb"},
        {"<t>a\rb</t>", "a\nb"},
        {"<t>a\r\r\nb\n\rc</t>", "a\n\nb\n\nc"},
        {"<t>a&#13;b</t>", "a\rb"},
        {"<t>a&#13;&#10;b</t>", "a\r\nb"},
        {"<t>a\r&#10;b</t>", "a\n\nb"},
        {"<t>a&amp;\r</t>", "a&\n"},
        {"<t>end\r", "end\n"},
        {"<t><![CDATA[a\r\nb\rc&#13;]]></t>", "a\nb\nc&#13;"},
    };
    for (const Case& c : texts) {
        xml::Reader r(c.text);
        xml::Event ev;
        // The first read passes the start tag, the second gives the text. ASSERT ends the test
        // here, because the checks below would otherwise look at an event that was not filled.
        ASSERT_TRUE(r.read(ev));
        ASSERT_TRUE(r.read(ev));
        ASSERT_EQ(ev.kind, xml::Event::Kind::Text) << c.text;
        EXPECT_EQ(ev.text.str(), c.want) << c.text;
    }
    // In attribute values every literal white space character is a space (CR LF one space);
    // references stay the characters they stand for.
    const std::vector<Case> values = {
        {"<a v=\"x\r\ny\rz\nw\tq\"/>", "x y z w q"},
        {"<a v=\"&#13;&#10;&#9;\"/>", "\r\n\t"},
        {"<a v=\"\r\n&#13;\"/>", " \r"},
        {"<a v=\"plain\"/>", "plain"},
        {"<a v=\"a\x01" "b\"/>", "a\x01" "b"},
    };
    for (const Case& c : values) {
        // Each value is read once by a reader that keeps all attributes and once by one that keeps
        // only v, since both must treat white space alike. The 0x01 case shows that other control
        // characters are unchanged; its literal is split because "\x01b" would be read as the
        // single character 0x1B.
        for (bool keep_all : {true, false}) {
            // Static storage keeps the array valid for as long as the reader built from it.
            static constexpr xml::AttrName keep[] = {{"v"}};
            xml::Reader r = keep_all ? xml::Reader(c.text) : xml::Reader(c.text, keep);
            xml::Event ev;
            ASSERT_TRUE(r.read(ev));
            EXPECT_EQ(ev.tag.attr("v"), c.want) << c.text;
        }
    }
}
