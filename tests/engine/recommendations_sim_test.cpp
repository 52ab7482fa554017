// Whether a service tweak can work here, judged on the simulated machine's
// registry and files.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/recommendations.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

namespace R = Recommendations;

// The tweak carries a single svc operation, so the service under test reaches the checks through
// the name in that operation. The id repeats the name behind "svc_", but the check of the service
// goes by the operation.
Tweak ServiceTweak(const std::string& service) {
    Tweak t;
    t.Id = "svc_" + service;
    t.Sec = "servicios";
    t.Profile = "basic";
    // The innermost pairs form one object and the call to array wraps it, giving a list of one
    // operation. A bare object would not do, as operations are read from a list.
    t.Apply = kz::ToOperations(JsonValue::array({{{"k", "svc"}, {"name", service}, {"start", "disabled"}}}));
    return t;
}

class RecommendationsSim : public testing::Test {
protected:
    // Answers on registration are kept beyond a single check, so a name asked about in one test
    // could answer for the next. The reset runs on both sides, which also keeps tests outside this
    // fixture apart from it.
    void SetUp() override { R::detail::ResetServiceCacheForTests(); }
    void TearDown() override { R::detail::ResetServiceCacheForTests(); }

    // Registers a service with this image path (none: no ImagePath value).
    void AddService(const std::string& name, const std::optional<std::string>& imagePath,
                    const char* type = "EXPAND_SZ") {
        // The key starts with Start alone, so a call without an image path still registers the
        // service and leads to the incomplete reason, not the missing one.
        JsonValue key = {{"Start", {{"type", "DWORD"}, {"value", 3}}}};
        if (imagePath) key["ImagePath"] = {{"type", type}, {"value", *imagePath}};
        // The registry table is flat: the whole path of a key is one member name, with the values
        // of that key below it.
        machine_.Merge({{"registry", {{"HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name, key}}}});
    }

    std::optional<std::string> Reason(const std::string& service) { return R::NotApplicable(ServiceTweak(service)); }

    sim::testing::FreshMachine machine_;
};

TEST_F(RecommendationsSim, ImagePathRules) {
    const std::string gone(R::kProgramGoneReason), incomplete(R::kIncompleteReason);
    struct Case {
        const char* name;
        // No value and an empty string are different set-ups: the first leaves ImagePath out of
        // the key, the second stores it empty. Both end as incomplete.
        std::optional<std::string> imagePath;
        // An empty optional means that the service is applicable.
        std::optional<std::string> reason;
    } cases[] = {
        {"KzHosted", "%SystemRoot%\\system32\\svchost.exe -k netsvcs -p", std::nullopt},
        {"KzHostedElsewhere", "C:\\Nowhere\\SVCHOST.EXE -k x", std::nullopt},  // never looked for
        {"KzDriver", "\\SystemRoot\\System32\\drivers\\afd.sys", std::nullopt},
        {"KzDriverGone", "\\systemroot\\System32\\drivers\\kz_gone.sys", gone},
        {"KzQuotedGone", "\"C:\\Program Files\\Gone\\gone.exe\" /svc", gone},
        {"KzQuoted", "\"C:\\Program Files (x86)\\Common Files\\Steam\\steamservice.exe\" /RunAsService", std::nullopt},
        {"KzUnclosedQuote", "\"C:\\Program Files\\Gone\\gone.exe /svc", gone},
        {"KzExeArgs", "%SystemRoot%\\System32\\spoolsv.EXE /x", std::nullopt},
        {"KzExeGone", "%ProgramFiles%\\Kz\\kz.exe -s", gone},
        {"KzRelative", "System32\\drivers\\kz_gone.sys", std::nullopt},  // not rooted: never missing
        {"KzShort", "C:\\", std::nullopt},                               // too short to judge
        {"KzUnknownVariable", "%KZ_NOPE%\\kz.exe", std::nullopt},        // stays relative
        {"KzEmpty", "", incomplete},
        {"KzBlank", "   ", incomplete},
        {"KzNoImagePath", std::nullopt, incomplete},
    };
    // All services are registered before the first question, because a "missing" answer would be
    // kept and a later registration would go unseen.
    for (const Case& c : cases) AddService(c.name, c.imagePath);
    // The registry type decides here, not the characters. Read as text, "7" would be an unrooted
    // path and pass like KzRelative.
    AddService("KzNumber", "7", "DWORD");
    for (const Case& c : cases) EXPECT_EQ(Reason(c.name), c.reason) << c.name;
    EXPECT_EQ(Reason("KzNumber"), incomplete);  // an image path that is no text
    EXPECT_EQ(Reason("KzNotInstalled"), std::string(R::kMissingReason));
    EXPECT_EQ(Reason("kzhosted"), std::nullopt);  // registration ignores case
    EXPECT_EQ(Reason("DoSvc"), std::string(R::kProtectedReason));
}

TEST_F(RecommendationsSim, RegistrationIsKeptButFilesAreLookedAtEveryTime) {
    AddService("KzLater", "\"C:\\Kz\\later.exe\"");
    EXPECT_EQ(Reason("KzLater"), std::string(R::kProgramGoneReason));
    // An entry in the files table is enough to make the program exist. No reset is needed in
    // between, since the file is looked up again on the next question.
    machine_.Set("/files/C:\\Kz\\later.exe", JsonValue::object());
    EXPECT_EQ(Reason("KzLater"), std::nullopt);

    // Asking before the service exists is what stores the "missing" answer that the next check
    // relies on.
    EXPECT_EQ(Reason("KzInstalledLater"), std::string(R::kMissingReason));
    AddService("KzInstalledLater", "%SystemRoot%\\system32\\svchost.exe -k x");
    EXPECT_EQ(Reason("KzInstalledLater"), std::string(R::kMissingReason));  // first answer kept

    // Removed while running: still registered, but its image path is gone.
    ASSERT_EQ(sim::registry::DeleteKey("HKLM\\SYSTEM\\CurrentControlSet\\Services\\KzLater"), sim::RegStatus::Ok);
    // The kept registration lets the check go on to the image path, which is read afresh and no
    // longer found. That is why the answer is incomplete and not missing.
    EXPECT_EQ(Reason("KzLater"), std::string(R::kIncompleteReason));

    // After the reset both registrations are read again, so the two services swap roles: the one
    // added late is found, and the deleted one is missing.
    R::detail::ResetServiceCacheForTests();
    EXPECT_EQ(Reason("KzInstalledLater"), std::nullopt);
    EXPECT_EQ(Reason("KzLater"), std::string(R::kMissingReason));
}

// Every service the machine comes with is applicable as it stands: the files
// table holds each program an image path names.
TEST_F(RecommendationsSim, EverySeededServiceIsApplicable) {
    std::vector<std::string> services;
    const std::string prefix = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
    const JsonValue registry = machine_.Get("/registry");
    for (auto& [key, value] : registry.items()) {
        if (!key.starts_with(prefix)) continue;
        const std::string rest = key.substr(prefix.size());
        // A backslash left in the rest marks a subkey of a service, not a service. Entries without
        // ImagePath are left out because they would be reported as incomplete.
        if (rest.find('\\') == std::string::npos && value.contains("ImagePath")) services.push_back(rest);
    }
    // Guards against an empty pass: if the prefix or the layout of the table stopped matching, the
    // loop below would check nothing and still succeed.
    ASSERT_GT(services.size(), 100u);
    for (const std::string& s : services) {
        // A protected service gets its own reason whatever its files say, so it can't count as
        // applicable here.
        if (R::IsProtected(s)) continue;
        EXPECT_EQ(Reason(s), std::nullopt) << s;
    }
}

TEST_F(RecommendationsSim, ConcurrentChecksAgree) {
    AddService("KzGone", "\"C:\\Gone\\gone.exe\"");
    const std::vector<std::string> names{"SysMain", "KzGone", "KzMissing", "Spooler", "WSearch"};
    std::vector<std::optional<std::string>> expected;
    for (const std::string& n : names) expected.push_back(Reason(n));
    // The expected answers filled the cache on one thread. Emptying it makes the threads start
    // without kept answers and compete to fill it.
    R::detail::ResetServiceCacheForTests();

    // Sized before the threads start and not resized afterwards, so the references they hold stay
    // valid. Each thread appends to its own list, which needs no lock.
    std::vector<std::vector<std::optional<std::string>>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back([&names, &out] {
            // The first round can meet an empty cache, the later ones a filled one; both must give
            // the same answers.
            for (int round = 0; round < 3; ++round)
                for (const std::string& n : names) out.push_back(R::NotApplicable(ServiceTweak(n)));
        });
    for (std::thread& t : threads) t.join();
    // Each list holds three rounds of five answers, so the remainder finds the name: answer 7
    // belongs to names[2], KzMissing.
    for (const auto& out : seen)
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], expected[i % names.size()]) << names[i % names.size()];
}

}  // namespace
}  // namespace kz
