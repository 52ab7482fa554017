/*
 * Checks Base64 in both directions against known pairs, and that decoding is strict about padding
 * and alphabet.
 */
#include <gtest/gtest.h>

#include "core/base/base64.h"

namespace {

namespace Base64 = kz::Base64;

TEST(Base64, RoundTripsEveryLengthOfPadding) {
    // The last text needs its explicit length of 3 because it ends in a zero byte; its bits FF FE
    // 00 split into 63, 63, 56, 0, which spell "//4A".
    for (const auto& [text, encoded] : {std::pair<std::string, std::string>{"", ""},
                                        {"f", "Zg=="},
                                        {"fo", "Zm8="},
                                        {"foo", "Zm9v"},
                                        {"foob", "Zm9vYg=="},
                                        {std::string("\xff\xfe\x00", 3), "//4A"}}) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(Base64::Encode(bytes), encoded);
        EXPECT_EQ(Base64::Decode(encoded), bytes) << encoded;
    }
}

TEST(Base64, RejectsTextThatIsNotPaddedBase64) {
    // Covers missing or misplaced padding, data after the padding, a space, and the "-" of the URL
    // alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm 9v", "Zm9-", "=Zm9"})
        EXPECT_FALSE(Base64::Decode(bad).has_value()) << bad;
}

}  // namespace
