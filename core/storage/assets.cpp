/*
 * Finds embedded files by name in an extern table and hands them out as text, as a copy of the
 * bytes or as a view of them. The three readers share Find and turn its null result into an empty
 * optional.
 */
#include "core/storage/assets.h"

#include "core/base/embedded_file.h"

namespace kz::detail::assets {
extern const kz::EmbeddedFile kTable[];
extern const std::size_t kCount;
}  // namespace kz::detail::assets

namespace kz::Assets {
namespace {

const EmbeddedFile* Find(std::string_view name) {
    // A linear scan: should a name stand in the table twice, the first entry wins.
    for (std::size_t i = 0; i < detail::assets::kCount; ++i) {
        const EmbeddedFile& f = detail::assets::kTable[i];
        if (name == f.name) return &f;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> ReadText(std::string_view name) {
    const EmbeddedFile* f = Find(name);
    if (!f) return std::nullopt;
    // `end` is one past the last byte, so the length comes from the pointers and zero bytes inside
    // the file are kept.
    std::string text(reinterpret_cast<const char*>(f->begin), static_cast<std::size_t>(f->end - f->begin));
    // Text resources are UTF-8; a byte-order mark is not part of the text.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

std::optional<std::vector<std::uint8_t>> ReadBytes(std::string_view name) {
    const EmbeddedFile* f = Find(name);
    if (!f) return std::nullopt;
    return std::vector<std::uint8_t>(f->begin, f->end);
}

std::optional<std::span<const std::uint8_t>> View(std::string_view name) {
    const EmbeddedFile* f = Find(name);
    if (!f) return std::nullopt;
    return std::span<const std::uint8_t>(f->begin, f->end);
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < detail::assets::kCount; ++i) names.emplace_back(detail::assets::kTable[i].name);
    return names;
}

}  // namespace kz::Assets
