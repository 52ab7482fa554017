#include "sim/seed.h"

#include <string>

#include "core/services/embedded_file.h"

namespace kz::sim::detail {
namespace seed {
extern const kz::EmbeddedFile kTable[];
extern const std::size_t kCount;
}  // namespace seed

void MergeInto(JsonValue& base, const JsonValue& overlay) {
    if (!base.is_object() || !overlay.is_object()) {
        base = overlay;
        return;
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        auto found = base.find(it.key());
        if (found == base.end()) {
            base[it.key()] = it.value();
        } else {
            MergeInto(*found, it.value());
        }
    }
}

JsonValue MergedSeed() {
    JsonValue doc = JsonValue::object();
    for (std::size_t i = 0; i < seed::kCount; ++i) {
        const kz::EmbeddedFile& f = seed::kTable[i];
        if (!f.name || !f.begin) continue;
        std::string text(reinterpret_cast<const char*>(f.begin), static_cast<std::size_t>(f.end - f.begin));
        JsonValue part = JsonValue::parse(text, nullptr, false);
        if (part.is_discarded() || !part.is_object()) continue;
        MergeInto(doc, part);
    }
    return doc;
}

}  // namespace kz::sim::detail
