#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

// The program's settings that are not user preferences (vendor pages, hosts,
// identifiers): the embedded "settings.json", with the Linux build's own
// values ("settings.linux.json", embedded only there, pointing every outside
// address at loopback) merged over it.
namespace kz::Settings {

// The whole document (a copy); an empty object when nothing is embedded.
JsonValue Document();

// A text setting: `section`.`key` when it is a string, else `def`.
std::string Text(std::string_view section, std::string_view key, std::string_view def = "");

// Tests: this document stands in for the embedded one until reset (none).
void SetForTests(std::optional<JsonValue> document);

// Puts a test document in place for the life of the object.
class ScopedOverride {
public:
    explicit ScopedOverride(JsonValue document) { SetForTests(std::move(document)); }
    ~ScopedOverride() { SetForTests(std::nullopt); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;
};

}  // namespace kz::Settings
