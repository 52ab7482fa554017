/*
 * Checks how Prepare makes the graphics libraries available, using a temporary folder and
 * callbacks instead of the real resources and loader. Copies beside the program win; otherwise the
 * embedded gzip data is compared with the runtime folder, unpacked where it differs, and loaded
 * from there. The fixture's map is the source for both the resource callback and the load check,
 * so a test changes the embedded content by editing that map.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "app/native_libs.h"
#include "core/base/error_types.h"

namespace kz::NativeLibs {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> Gzip(const std::string& text) {
    z_stream s{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The 128 spare bytes leave room for the gzip framing around the short texts used here, so one
    // deflate call with Z_FINISH can complete the stream.
    std::vector<std::uint8_t> out(text.size() + 128);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // What remains in avail_out was never written, so cutting it off leaves exactly the compressed
    // stream.
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NativeLibsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps separate runs out of each other's files. Only the exe folder is
        // created here; the runtime folder stays absent so that tests can tell whether Prepare
        // made it.
        root = fs::temp_directory_path() / ("kz-native-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "exe");
        env.exeDir = root / "exe";
        env.folder = root / "runtime" / "18.4.1";
        // Compresses on each request, so later edits to the map take effect. An absent name gives
        // nullopt, which stands for a library that was not embedded.
        env.resource = [this](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = embedded.find(name);
            if (it == embedded.end()) return std::nullopt;
            return Gzip(it->second);
        };
        env.setDllDirectory = [this](const fs::path& f) {
            dllDirectory = f;
            return dllDirectoryWorks;
        };
        env.load = [this](const fs::path& f) {
            ++loads;
            // Loading succeeds only if the file on disk already holds the full unpacked content,
            // so a load before or without unpacking is reported as a failure.
            return Read(f) == embedded[f.filename().string()];
        };
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    Environment env;
    std::map<std::string, std::string> embedded{{"a.dll", "AAAA"}, {"b.dll", "BBBB"}};
    fs::path dllDirectory;
    bool dllDirectoryWorks = true;
    int loads = 0;
};

TEST_F(NativeLibsTest, TheQtBuildListsNoneAndPreparesNothing) {
    EXPECT_TRUE(Names().empty());
    Prepare({}, env);
    EXPECT_FALSE(fs::exists(env.folder));
    EXPECT_TRUE(dllDirectory.empty());
}

TEST_F(NativeLibsTest, CopiesBesideTheProgramAreUsedAsTheyAre) {
    // The contents differ from the embedded ones on purpose: files beside the program are not
    // compared or replaced.
    std::ofstream(env.exeDir / "a.dll") << "x";
    std::ofstream(env.exeDir / "b.dll") << "y";
    Prepare({"a.dll", "b.dll"}, env);
    EXPECT_FALSE(fs::exists(env.folder));
    EXPECT_TRUE(dllDirectory.empty());
}

TEST_F(NativeLibsTest, FilesThatDifferFromTheEmbeddedCopyAreUnpackedAgain) {
    fs::create_directories(env.folder);
    std::ofstream(env.folder / "a.dll") << std::string(20000, 'z');  // big, but not ours
    std::ofstream(env.folder / "b.dll") << "BBBB";                   // ours: kept
    // Taken before Prepare, because content alone could not show whether an identical file had
    // been rewritten.
    const auto kept = fs::last_write_time(env.folder / "b.dll");
    Prepare({"a.dll", "b.dll"}, env);
    EXPECT_EQ(Read(env.folder / "a.dll"), "AAAA");
    EXPECT_EQ(fs::last_write_time(env.folder / "b.dll"), kept);
    EXPECT_EQ(dllDirectory, env.folder);
    // The kept library is loaded as well as the replaced one.
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(fs::exists(env.folder / "a.dll.tmp"));
}

TEST_F(NativeLibsTest, FailuresThrowTheirSpanishMessages) {
    embedded.erase("b.dll");
    try {
        Prepare({"a.dll", "b.dll"}, env);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Falta una biblioteca gráfica dentro del ejecutable: b.dll");
    }
    // Putting the resource back lets the second attempt get past unpacking and reach the refused
    // DLL directory.
    embedded["b.dll"] = "BBBB";
    dllDirectoryWorks = false;
    try {
        Prepare({"a.dll", "b.dll"}, env);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Windows no permitió preparar las bibliotecas gráficas.");
    }
}

TEST(Gunzip, RejectsWhatIsNotGzip) {
    // A gzip stream starts with the bytes 1F 8B, so these three fail at the header.
    EXPECT_FALSE(Gunzip({1, 2, 3}).has_value());
    EXPECT_EQ(Gunzip(Gzip("hola")), (std::vector<std::uint8_t>{'h', 'o', 'l', 'a'}));
}

}  // namespace
}  // namespace kz::NativeLibs
