// The named mutex of a cross-process lock across copies of the program that
// run with different rights. Wine runs every process with the same token and
// does not model integrity levels, so the descriptor the lock builds is
// checked on the mutex itself, and a mutex another copy made with fewer
// rights for us is stood in for by one this test creates.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/platform/cross_process_lock.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
using namespace std::chrono_literals;

std::wstring WideName(const std::filesystem::path& file) {
    const std::string name = CrossProcessLock::MutexName(file);
    return std::wstring(name.begin(), name.end());  // ASCII
}

std::vector<unsigned char> UserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                      static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

std::wstring UserSidText() {
    std::vector<unsigned char> sid = UserSid();
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(sid.data(), &text);
    std::wstring out = text ? text : L"";
    LocalFree(text);
    return out;
}

HANDLE CreateWithSddl(const std::wstring& name, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE h = CreateMutexW(&sa, FALSE, name.c_str());
    LocalFree(sd);
    return h;
}

TEST(CrossProcessLockWin, TheMutexGivesTheCurrentUserFullAccessAndNobodyElse) {
    test::TempDir dir;
    const auto file = dir.path() / "x.lock";
    CrossProcessLock lock(file);
    ASSERT_TRUE(lock.Acquire(1s));

    HANDLE h = OpenMutexW(READ_CONTROL, FALSE, WideName(file).c_str());
    ASSERT_NE(h, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(h);
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask & MUTEX_ALL_ACCESS, static_cast<DWORD>(MUTEX_ALL_ACCESS));
    std::vector<unsigned char> user = UserSid();
    EXPECT_TRUE(EqualSid(&allowed->SidStart, user.data()));
    LocalFree(sd);
}

// An elevated copy would label the mutex high, and one without rights could
// then not use it: the label says medium, whoever made it.
TEST(CrossProcessLockWin, TheMutexIsLabelledMediumIntegrity) {
    test::TempDir dir;
    const auto file = dir.path() / "m.lock";
    CrossProcessLock lock(file);
    ASSERT_TRUE(lock.Acquire(1s));
    HANDLE h = OpenMutexW(READ_CONTROL, FALSE, WideName(file).c_str());
    ASSERT_NE(h, nullptr);
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD read =
        GetSecurityInfo(h, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl, &sd);
    CloseHandle(h);
    if (read != ERROR_SUCCESS) GTEST_SKIP() << "this system cannot read a named mutex's integrity label";
    // An unlabelled mutex (the default of a plain copy) would not do: an
    // elevated copy's would then be labelled high.
    ASSERT_NE(sacl, nullptr);
    ASSERT_GE(sacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(sacl, 0, &ace));
    auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    PSID medium = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-16-8192", &medium));
    EXPECT_TRUE(EqualSid(&label->SidStart, medium));
    LocalFree(medium);
    LocalFree(sd);
}

// Another copy made the mutex granting us only waiting and releasing:
// CreateMutex (which asks for every right) is refused, opening works.
TEST(CrossProcessLockWin, AMutexWithFewerRightsIsOpenedInstead) {
    test::TempDir dir;
    const auto file = dir.path() / "y.lock";
    HANDLE other = CreateWithSddl(WideName(file), L"D:P(A;;0x00100001;;;" + UserSidText() + L")");
    ASSERT_NE(other, nullptr);
    HANDLE probe = CreateMutexW(nullptr, FALSE, WideName(file).c_str());
    const bool enforced = probe == nullptr && GetLastError() == ERROR_ACCESS_DENIED;
    if (probe) CloseHandle(probe);
    if (!enforced) {
        CloseHandle(other);
        GTEST_SKIP() << "Wine does not check the rights of a named mutex against its descriptor";
    }
    CrossProcessLock lock(file);
    EXPECT_TRUE(lock.Acquire(1s));
    lock.Release();
    CloseHandle(other);
}

// One that grants us nothing is told apart from a lock held too long.
TEST(CrossProcessLockWin, AMutexWeMayNotOpenIsAccessDenied) {
    test::TempDir dir;
    const auto file = dir.path() / "z.lock";
    HANDLE other = CreateWithSddl(WideName(file), L"D:P");
    ASSERT_NE(other, nullptr);
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, WideName(file).c_str());
    if (probe) {
        CloseHandle(probe);
        CloseHandle(other);
        GTEST_SKIP() << "Wine does not check the rights of a named mutex against its descriptor";
    }
    CrossProcessLock lock(file);
    EXPECT_FALSE(lock.Acquire(100ms));
    EXPECT_EQ(lock.LastFailure(), CrossProcessLock::Failure::AccessDenied);
    CloseHandle(other);
}

}  // namespace
}  // namespace kz
