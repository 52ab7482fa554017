// The verified copy of the frame-capture tool: extracted when missing,
// extracted again when altered, never written from bytes that do not match.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/performance/frame_tool.h"
#include "core/performance/frames.h"
#include "core/platform/integrity.h"
#include "core/platform/sha256.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

const std::string kToolBytes = "herramienta de prueba\n\x01\x02\x03";

std::string DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return Ascii::Lower(hash.HexUpper());
}

struct ToolPlace {
    test::TempDir dir;
    int reads = 0;

    Frames::ToolSource Source(std::string carried, std::string digest, bool elevated = false) {
        Frames::ToolSource s;
        s.Folder = dir.path() / "tools";
        s.FileName = std::string(Frames::kToolName);
        s.ReadCarried = [this, carried] {
            ++reads;
            return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(carried.begin(), carried.end()));
        };
        s.ExpectedDigest = std::move(digest);
        s.Elevated = elevated;
        return s;
    }
    fs::path File() const { return dir.path() / "tools" / std::string(Frames::kToolName); }
};

TEST(FrameToolCopy, AMissingCopyIsExtractedAndAGoodOneKept) {
    ToolPlace place;
    const auto source = place.Source(kToolBytes, DigestOf(kToolBytes));
    const auto path = Frames::ProvideTool(source);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, place.File());
    EXPECT_EQ(test::ReadBytes(*path), kToolBytes);
    EXPECT_EQ(place.reads, 1);
    // A copy that verifies is used as it is: the carried bytes are not read again.
    EXPECT_EQ(Frames::ProvideTool(source), place.File());
    EXPECT_EQ(place.reads, 1);
    EXPECT_FALSE(fs::exists(place.File().string() + ".part"));
}

TEST(FrameToolCopy, AnAlteredCopyIsExtractedAgain) {
    ToolPlace place;
    const auto source = place.Source(kToolBytes, DigestOf(kToolBytes));
    ASSERT_TRUE(Frames::ProvideTool(source).has_value());
    test::WriteBytes(place.File(), "cambiada");
    EXPECT_EQ(Frames::ProvideTool(source), place.File());
    EXPECT_EQ(test::ReadBytes(place.File()), kToolBytes);
    EXPECT_EQ(Integrity::Sha256File(place.File()), DigestOf(kToolBytes));
}

TEST(FrameToolCopy, CarriedBytesThatDoNotMatchAreNeverWritten) {
    ToolPlace place;
    EXPECT_FALSE(Frames::ProvideTool(place.Source("otra cosa", DigestOf(kToolBytes))).has_value());
    EXPECT_FALSE(fs::exists(place.dir.path() / "tools"));
    // An altered copy on disk stays as it is and is not returned either.
    fs::create_directories(place.dir.path() / "tools");
    test::WriteBytes(place.File(), "cambiada");
    EXPECT_FALSE(Frames::ProvideTool(place.Source("otra cosa", DigestOf(kToolBytes))).has_value());
    EXPECT_EQ(test::ReadBytes(place.File()), "cambiada");
    // Nothing carried (the build carries no tool): no copy.
    auto none = place.Source(kToolBytes, DigestOf(kToolBytes));
    none.ReadCarried = [] { return std::optional<std::vector<std::uint8_t>>(); };
    EXPECT_FALSE(Frames::ProvideTool(none).has_value());
    EXPECT_FALSE(Frames::ProvideTool(place.Source(kToolBytes, "")).has_value());
}

TEST(FrameToolCopy, AToolsFolderThatCannotBeMadeGivesNone) {
    ToolPlace place;
    test::WriteBytes(place.dir.path() / "archivo", "no es una carpeta");
    auto source = place.Source(kToolBytes, DigestOf(kToolBytes));
    source.Folder = place.dir.path() / "archivo" / "tools";
    EXPECT_FALSE(Frames::ProvideTool(source).has_value());
    source.Elevated = true;
    EXPECT_FALSE(Frames::ProvideTool(source).has_value());
    EXPECT_EQ(test::ReadBytes(place.dir.path() / "archivo"), "no es una carpeta");
}

TEST(FrameToolCopy, ElevatedTheFolderIsSecuredAndAnUnsecuredOneSetAside) {
    ToolPlace place;
    // Made unelevated first, with a file planted beside the tool.
    ASSERT_TRUE(Frames::ProvideTool(place.Source(kToolBytes, DigestOf(kToolBytes))).has_value());
    test::WriteBytes(place.dir.path() / "tools" / "planted.dll", "x");
    // Others may write it (on Windows the folder's list, inherited from the
    // user's folders, already lets its owner in).
    fs::permissions(place.dir.path() / "tools", fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
    ASSERT_FALSE(FrameTool::FolderIsSecured(place.dir.path() / "tools"));

    const auto path = Frames::ProvideTool(place.Source(kToolBytes, DigestOf(kToolBytes), true));
    if (!path && test::UnderWine())
        GTEST_SKIP() << "Wine keeps no access list on files (it derives one from the Unix owner and mode)";
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(FrameTool::FolderIsSecured(place.dir.path() / "tools"));
    EXPECT_FALSE(fs::exists(place.dir.path() / "tools" / "planted.dll"));
    EXPECT_EQ(test::ReadBytes(*path), kToolBytes);
    // The old folder is kept aside, whole.
    int aside = 0;
    for (const auto& e : fs::directory_iterator(place.dir.path()))
        if (e.path().filename().string().rfind("tools.sin-verificar-", 0) == 0) {
            ++aside;
            EXPECT_TRUE(fs::exists(e.path() / "planted.dll"));
        }
    EXPECT_EQ(aside, 1);
    // Secured now: the next elevated call uses the copy as it is.
    EXPECT_EQ(Frames::ProvideTool(place.Source(kToolBytes, DigestOf(kToolBytes), true)), *path);
}

TEST(FrameToolHeldFile, HashesThroughTheHandle) {
    test::TempDir dir;
    test::WriteBytes(dir.path() / "t.exe", kToolBytes);
    std::string error;
    auto held = FrameTool::HeldFile::Open(dir.path() / "t.exe", &error);
    ASSERT_TRUE(held) << error;
    EXPECT_EQ(held->Sha256(), DigestOf(kToolBytes));
    EXPECT_EQ(held->Sha256(), DigestOf(kToolBytes));  // again from the start
    EXPECT_FALSE(FrameTool::HeldFile::Open(dir.path() / "nada.exe", &error));
}

}  // namespace
}  // namespace kz
