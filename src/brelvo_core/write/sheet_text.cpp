#include "brelvo_core/write/sheet_text.hpp"

#include <algorithm>
#include <utility>

#include "brelvo_core/util/pages.hpp"

namespace brelvo_core::worksheet {

namespace {

// A text kept until the package is stored gives back its spare room when that is more than an
// eighth of its length (a copy); a full-size chunk, whose untouched pages are never resident,
// only when it is less than half full.
void give_back(std::string& text) {
    const std::size_t spare = text.capacity() - text.size();
    if (spare > (text.capacity() >= Body::kChunk ? text.size() : text.size() / 8 + 256)) text = std::string(text);
}

}  // namespace

void Body::start(std::size_t expected) {
    current.reserve(std::min(expected, kChunk + kSlack));
    pages::advise_huge(current.data(), current.capacity());
}

void Body::seal() {
    if (current.empty()) return;
    // Four times the chunk just filled: what a body reserves stays in proportion to what it
    // holds, and a large one soon reaches chunks whose pages can be huge ones.
    const std::size_t next = std::clamp(current.size() * 4, kFirstChunk, kChunk);
    sealed.push_back(std::move(current));
    current = std::string();
    current.reserve(next == kChunk ? kChunk + kSlack : next);
    pages::advise_huge(current.data(), current.capacity());
}

std::uint64_t Body::size() const {
    std::uint64_t n = current.size();
    for (const std::string& s : sealed) n += s.size();
    return n;
}

SheetText Body::into_text(std::string header, std::string footer) && {
    SheetText text;
    text.reserve(sealed.size() + 3);
    give_back(header);
    text.push_back(std::move(header));
    for (std::string& s : sealed) text.push_back(std::move(s));
    sealed.clear();
    if (!current.empty()) {
        give_back(current);
        text.push_back(std::move(current));
    }
    give_back(footer);
    text.push_back(std::move(footer));
    return text;
}

}  // namespace brelvo_core::worksheet
