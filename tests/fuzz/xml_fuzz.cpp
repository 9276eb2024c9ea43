// The lenient XML tokenizer over arbitrary text (made valid UTF-8 first, as the workbook reader
// does): it must end, advance on every event and keep every slice inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelvo_core/parse/utf8.hpp"
#include "brelvo_core/parse/xml.hpp"

namespace {

void inside(std::string_view whole, std::string_view part) {
    if (part.empty()) return;
    if (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelvo_core::parse;
    std::string storage;
    const std::string_view text = utf8::decode(std::string_view(reinterpret_cast<const char*>(data), size), storage);
    xml::Reader reader(text);
    xml::Event ev;
    std::size_t events = 0;
    std::size_t last = 0;
    while (reader.read(ev)) {
        if (reader.pos <= last && events > 0) std::abort();  // no progress
        last = reader.pos;
        if (reader.pos > text.size()) std::abort();
        if (++events > text.size() + 1) std::abort();
        switch (ev.kind) {
        case xml::Event::Kind::Tag:
            inside(text, ev.tag.name);
            for (std::size_t i = 0; i < ev.tag.attrs.inline_count; ++i) {
                inside(text, ev.tag.attrs.inline_attrs[i].name);
                if (!ev.tag.attrs.inline_attrs[i].value.is_owned) inside(text, ev.tag.attrs.inline_attrs[i].value.slice);
            }
            for (const auto& a : ev.tag.attrs.overflow) {
                inside(text, a.name);
                if (!a.value.is_owned) inside(text, a.value.slice);
            }
            (void)ev.tag.attr("r");
            break;
        case xml::Event::Kind::End:
            inside(text, ev.end);
            break;
        case xml::Event::Kind::Text:
            if (!ev.text.is_owned) inside(text, ev.text.slice);
            break;
        }
    }
    // The entity decoder on its own, over the raw bytes.
    std::string out;
    xml::unescape_into(out, text);
    return 0;
}
