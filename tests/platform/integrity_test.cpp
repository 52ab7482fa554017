/*
 * Checks the SHA-256 of real files against the known digests of empty input, "abc" and a million
 * 'a's, then the cases that give no digest, a missing path and a folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/platform/integrity.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

TEST(Integrity, Sha256OfFiles) {
    test::TempDir dir;
    const auto empty = dir.path() / "vacío.bin";
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_EQ(Integrity::Sha256File(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const auto abc = dir.path() / "abc.txt";
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before it is hashed.
    std::ofstream(abc, std::ios::binary) << "abc";
    EXPECT_EQ(Integrity::Sha256File(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Larger than one read buffer: a million 'a's.
    const auto big = dir.path() / "big.bin";
    {
        // Scoped so that the stream closes, and all 1000 x 1000 bytes reach the file, before the
        // hash opens it.
        std::ofstream out(big, std::ios::binary);
        const std::string chunk(1000, 'a');
        for (int i = 0; i < 1000; ++i) out << chunk;
    }
    EXPECT_EQ(Integrity::Sha256File(big), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Integrity, MissingFileGivesNothingAndSaysWhy) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(Integrity::Sha256File(dir.path() / "no-existe.exe", &error).has_value());
    EXPECT_NE(error.find("No se pudo abrir el archivo"), std::string::npos) << error;
    EXPECT_NE(error.find("no-existe.exe"), std::string::npos) << error;
    EXPECT_FALSE(Integrity::Sha256File(dir.path()).has_value());  // a folder is not a file
}

}  // namespace
}  // namespace kz
