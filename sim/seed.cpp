/*
 * Builds one JSON document out of embedded JSON fragments. The table's entries are parsed and
 * merged in table order into a growing object, so a later fragment wins over an earlier one. The
 * merge compares keys exactly, which lets differently spelled registry paths pile up side by side;
 * folding therefore runs once, after the last merge.
 */
#include "sim/seed.h"

#include <string>
#include <unordered_map>

#include "core/base/embedded_file.h"
#include "sim/text.h"

namespace kz::sim::detail {
namespace seed {
extern const kz::EmbeddedFile kTable[];
extern const std::size_t kCount;
}  // namespace seed

void MergeInto(JsonValue& base, const JsonValue& overlay) {
    // Recursion goes on only while both sides are objects. {"a":{"x":1}} with {"a":{"y":2}} keeps
    // x and y, while an array or a null in the overlay replaces what stood there.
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

namespace {

// "HKEY_LOCAL_MACHINE\\x\\" -> "HKLM\\x"; HKCR keys go to the machine's classes.
std::string CanonicalKey(std::string key) {
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    // Only the part before the first backslash is rewritten; the rest keeps its spelling, so
    // "hklm\\Software" becomes "HKLM\\Software".
    std::size_t slash = key.find('\\');
    std::string root = text::Upper(key.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : key.substr(slash);
    if (root == "HKEY_LOCAL_MACHINE")
        root = "HKLM";
    else if (root == "HKEY_CURRENT_USER")
        root = "HKCU";
    else if (root == "HKEY_USERS")
        root = "HKU";
    else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT")
        return "HKLM\\SOFTWARE\\Classes" + rest;
    return root + rest;
}

// Folds registry keys and value names that differ only in letter case (the
// first spelling stays, later values win), as one registry would hold them.
void FoldRegistry(JsonValue& doc) {
    auto reg = doc.find("registry");
    if (reg == doc.end() || !reg->is_object()) return;
    JsonValue folded = JsonValue::object();
    // Lower-cased canonical path to the spelling under which `folded` holds it.
    std::unordered_map<std::string, std::string> spelling;
    for (auto it = reg->begin(); it != reg->end(); ++it) {
        std::string key = CanonicalKey(it.key());
        std::string lower = text::Lower(key);
        auto known = spelling.find(lower);
        if (known == spelling.end()) {
            spelling.emplace(lower, key);
            folded[key] = JsonValue::object();
        }
        JsonValue& values = folded[spelling[lower]];
        // The key itself has been entered by now, so it survives without values.
        if (!it->is_object()) continue;
        for (auto v = it->begin(); v != it->end(); ++v) {
            bool replaced = false;
            for (auto e = values.begin(); e != values.end(); ++e) {
                if (text::IEquals(e.key(), v.key())) {
                    e.value() = v.value();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) values[v.key()] = v.value();
        }
    }
    *reg = std::move(folded);
}

}  // namespace

JsonValue MergedSeed() {
    JsonValue doc = JsonValue::object();
    for (std::size_t i = 0; i < seed::kCount; ++i) {
        const kz::EmbeddedFile& f = seed::kTable[i];
        if (!f.name || !f.begin) continue;
        std::string text(reinterpret_cast<const char*>(f.begin), static_cast<std::size_t>(f.end - f.begin));
        // With exceptions off, a malformed fragment comes back as discarded and is skipped; the
        // others still count.
        JsonValue part = JsonValue::parse(text, nullptr, false);
        if (part.is_discarded() || !part.is_object()) continue;
        MergeInto(doc, part);
    }
    FoldRegistry(doc);
    return doc;
}

}  // namespace kz::sim::detail
