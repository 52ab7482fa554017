// The graphics event providers' counting rule over an injected key lookup.
#include "core/analysis/event_providers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kz {
namespace {

namespace F = Frames;

std::string Sub(int row) {
    return std::string(F::kPublishersKey) + "\\" + std::string(F::kEventProviders[static_cast<std::size_t>(row)].Guid);
}

TEST(EventProviderCount, MissingKeyFailuresAndMissingRows) {
    std::set<std::string> present;
    std::string failing;
    bool publishers = true;
    const F::KeyLookup lookup = [&](std::string_view key) -> std::optional<bool> {
        if (key == failing) return std::nullopt;
        if (key == F::kPublishersKey) return publishers;
        return present.count(std::string(key)) > 0;
    };
    for (int i = 0; i < 6; ++i) present.insert(Sub(i));
    EXPECT_EQ(F::CountMissing(lookup), 0);

    present.erase(Sub(1));
    present.erase(Sub(5));
    EXPECT_EQ(F::CountMissing(lookup), 2);

    // A failing lookup, of the Publishers key or of a row, tells nothing: 0.
    failing = Sub(3);
    EXPECT_EQ(F::CountMissing(lookup), 0);
    failing = std::string(F::kPublishersKey);
    EXPECT_EQ(F::CountMissing(lookup), 0);

    failing.clear();
    publishers = false;
    EXPECT_EQ(F::CountMissing(lookup), 6);

    EXPECT_EQ(F::CountMissing([](std::string_view) -> std::optional<bool> { throw 1; }), 0);
}

}  // namespace
}  // namespace kz
