// The presence texts and frames (both legs).
#include <gtest/gtest.h>

#include "core/online/discord_presence.h"
#include "core/storage/settings.h"

namespace {

using kz::DiscordPresence;
using kz::JsonValue;
using kz::PresenceActivity;

// The override lasts as long as the returned object, so the caller must keep it in a named
// variable; a discarded result would end the settings at once.
kz::Settings::ScopedOverride Presets() {
    return kz::Settings::ScopedOverride(JsonValue::parse(R"({"discord_presence": {"application_id": "123",
        "image_url": "https://sitio.example/logo.png", "site_url": "https://sitio.example/tienda",
        "download_url": "https://sitio.example/descargar"}})"));
}

TEST(DiscordPresenceTexts, DetailsAndState) {
    auto settings = Presets();
    struct Case {
        PresenceActivity activity;
        const char* details;
        const char* state;
    };
    // Each row pins one rule. Runs of spaces collapse and the ends are trimmed; the percentage is
    // held to 0..100, so 130 shows 100 and -5 shows 0; negative counts become 0, so -1 of 12 shows
    // 0/12, while 2 of -3 shows 2/0. A null details marks the row whose 60 letter name is cut to
    // 48, which is checked apart.
    const Case cases[] = {
        {{}, "Panel principal · preparando equipo", "Analizando ajustes recomendados"},
        {{"  Red   y  juegos ", 57, 3, 12}, "Red y juegos · 57% optimizado", "3/12 ajustes recomendados"},
        {{"A", 130, -1, 12}, "A · 100% optimizado", "0/12 ajustes recomendados"},
        {{"A", -5, 2, -3}, "A · 0% optimizado", "2/0 ajustes recomendados"},
        {{std::string(60, 'x'), std::nullopt, 0, 0}, nullptr, "Analizando ajustes recomendados"},
    };
    for (const Case& c : cases) {
        JsonValue a = DiscordPresence::Activity(c.activity, 1700000000123);
        if (c.details)
            EXPECT_EQ(a["details"], c.details);
        else
            EXPECT_EQ(a["details"], std::string(48, 'x') + " · preparando equipo");
        EXPECT_EQ(a["state"], c.state);
    }
    // The whole text is compared, so the order of the keys is fixed here as well as their values.
    JsonValue a = DiscordPresence::Activity({}, 1700000000123);
    EXPECT_EQ(
        a.dump(),
        R"({"name":"KORVANE Zorariviv","type":0,"status_display_type":0,"details":"Panel principal · preparando equipo",)"
        R"("state":"Analizando ajustes recomendados","timestamps":{"start":1700000000123},)"
        R"("assets":{"large_image":"https://sitio.example/logo.png","large_text":"KORVANE Zorariviv 18.4.1 · sitio.example",)"
        R"("large_url":"https://sitio.example/tienda"},"buttons":[{"label":"Visitar la tienda","url":"https://sitio.example/tienda"},)"
        R"({"label":"Descargar KORVANE Zorariviv","url":"https://sitio.example/descargar"}]})");
}

TEST(DiscordPresenceTexts, FramesAndCommand) {
    auto settings = Presets();
    EXPECT_EQ(DiscordPresence::Handshake("123").dump(), R"({"v":1,"client_id":"123"})");
    const std::string frame = DiscordPresence::Frame(1, "{}");
    // The explicit length 10 is needed because the literal holds zero bytes and would otherwise
    // end after the first one. It is op 1 and length 2, low byte first, then the two bytes of the
    // body.
    EXPECT_EQ(frame, std::string("\x01\0\0\0\x02\0\0\0{}", 10));
    JsonValue p = DiscordPresence::Payload({}, 5, 4242, "n");
    EXPECT_EQ(p["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(p["args"]["pid"], 4242);
    // Keys keep their insertion order; a sorted object would begin with "args".
    EXPECT_EQ(p.begin().key(), "cmd");
    const std::string a = DiscordPresence::NewNonce(), b = DiscordPresence::NewNonce();
    EXPECT_NE(a, b);
    // A nonce has the shape of a version 4 UUID: 36 characters, dashes after 8, 12, 16 and 20
    // digits, and the version digit at index 14.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
    EXPECT_EQ(a[14], '4');
}

}  // namespace
