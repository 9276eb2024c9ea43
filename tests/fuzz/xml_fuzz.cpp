// The lenient XML tokenizer over arbitrary text (made valid UTF-8 first, as the workbook reader
// does): it must end, advance on every event and keep every slice inside the text. A reader
// that keeps only some attributes must see the same events and keep at most one attribute of
// each name it asks for. The escapes of cell text must decode to valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/parse/xml.hpp"
#include "brelvo_core/parse/xstring.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace {

using namespace brelvo_core::parse;

void inside(std::string_view whole, std::string_view part) {
    if (part.empty()) return;
    if (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()) std::abort();
}

constexpr xml::AttrName KEEP[] = {{"t"}, {"r"}, {"id", xml::Ns::Relationships}};

// Reads the whole text, checking each event; returns the events in a compact form.
std::vector<std::string> read_all(std::string_view text, bool keep_all) {
    xml::Reader reader = keep_all ? xml::Reader(text) : xml::Reader(text, KEEP);
    xml::Event ev;
    std::vector<std::string> seen;
    std::size_t last = 0;
    while (reader.read(ev)) {
        if (reader.pos <= last && !seen.empty()) std::abort();  // no progress
        last = reader.pos;
        if (reader.pos > text.size()) std::abort();
        if (seen.size() > text.size() + 1) std::abort();
        std::string s(1, static_cast<char>('0' + static_cast<int>(ev.kind)));
        switch (ev.kind) {
        case xml::Event::Kind::Tag:
            inside(text, ev.tag.name);
            inside(text, ev.tag.local);
            for (std::size_t i = 0; i < ev.tag.attrs.size(); ++i) {
                const xml::Attr& a = ev.tag.attrs[i];
                inside(text, a.name);
                inside(text, a.local);
                if (!a.value.is_owned) inside(text, a.value.slice);
            }
            if (!keep_all && (ev.tag.attrs.size() > std::size(KEEP) || !ev.tag.attrs.overflow.empty())) std::abort();
            (void)ev.tag.attr("r");
            (void)ev.tag.kept(2);
            s += ev.tag.name;
            s += static_cast<char>('0' + static_cast<int>(ev.tag.ns));
            s += ev.tag.self_closing ? '/' : '>';
            break;
        case xml::Event::Kind::End:
            inside(text, ev.end);
            inside(text, ev.end_local);
            s += ev.end;
            s += static_cast<char>('0' + static_cast<int>(ev.end_ns));
            break;
        case xml::Event::Kind::Text:
            if (!ev.text.is_owned) inside(text, ev.text.slice);
            s += ev.text.str();
            break;
        }
        seen.push_back(std::move(s));
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string storage;
    const std::string_view text = brelvo_core::utf8::replace_invalid(std::string_view(reinterpret_cast<const char*>(data), size), storage);
    if (read_all(text, true) != read_all(text, false)) std::abort();  // keeping fewer attributes changes no event
    // The escapes of cell text.
    std::string cell(text);
    xstring::decode_from(cell, 0);
    if (cell.size() > text.size() || !brelvo_core::utf8::valid(cell)) std::abort();
    return 0;
}
