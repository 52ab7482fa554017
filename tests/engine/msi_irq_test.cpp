// Interrupt settings of PCI devices: the originals are kept at the first
// change and put back exactly (values and absences), hostile saved keys are
// never followed, and display texts read as Device Manager shows them. Runs
// against the registry of either build (Wine's on the Windows leg), on
// device keys the test creates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/engine/msi_irq.h"
#include "core/platform/processors.h"
#include "core/platform/registry.h"
#include "tests/engine/state_slots.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::MsiDevice;
using kz::RegBytes;
using kz::RegKind;
using kz::RegValue;
namespace Reg = kz::Reg;
namespace MsiIrq = kz::MsiIrq;

// Creates one PCI device in the registry and takes it through listing, changing and restoring. The
// first change saves the device's four values in a state slot named after its instance key, with
// null for a value that was absent. Later changes leave that slot alone, and Restore or RestoreAll
// writes the values back, deletes those saved as null and drops the slot. Registry and state
// outlive a test, so the fixture clears both before and after each one.
const std::string kDevice = std::string(MsiIrq::kPciRoot) + "\\VEN_KZ00&DEV_0001";
const std::string kInstance = kDevice + "\\4&kz&0&0001";
const std::string kMsi = kInstance + "\\Device Parameters\\Interrupt Management\\MessageSignaledInterruptProperties";
const std::string kAffinity = kInstance + "\\Device Parameters\\Interrupt Management\\Affinity Policy";

class MsiIrqTest : public ::testing::Test {
protected:
    void SetUp() override {
        kz::test::ForgetState();
        Clear();
        // The GUID is in capitals, so finding the class "USB" for it must not depend on letter
        // case.
        ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kInstance, "ClassGUID", RegKind::Sz,
                             "{36FC9E60-C465-11CF-8056-444553540000}"));
        // The last part fills the template: %1 becomes "USB 3.2" and %2 becomes "PCI", which gives
        // "Controladora USB 3.2 (PCI)".
        ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kInstance, "DeviceDesc", RegKind::Sz,
                             "@usbxhci.inf,%desc%;Controladora %1 (%2);(USB 3.2,PCI)"));
        ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kMsi, "MSISupported", RegKind::Dword, 0));
    }
    void TearDown() override {
        Clear();
        kz::test::ForgetState();
    }
    // Results are ignored because many of these values do not exist at the time, as with the
    // affinity values before a test has set them.
    static void Clear() {
        for (const char* name : {"ClassGUID", "DeviceDesc", "FriendlyName"})
            Reg::Delete(Hive::LocalMachine, kInstance, name);
        Reg::Delete(Hive::LocalMachine, kMsi, "MSISupported");
        for (const char* name : {"DevicePriority", "DevicePolicy", "AssignmentSetOverride"})
            Reg::Delete(Hive::LocalMachine, kAffinity, name);
    }
    // Lists the devices again at each call, so the result shows the registry and state as they are
    // now. A device kept from before a change would still hold the old values. If ours is missing,
    // the test is marked as failed and an empty device is returned.
    static MsiDevice Ours() {
        for (const MsiDevice& d : MsiIrq::List())
            if (d.InstanceKey == kInstance) return d;
        ADD_FAILURE() << "the test device is not listed";
        return {};
    }
    // Reads the registry directly, so a test can tell an absent value (nullopt) from one that is
    // zero.
    static std::optional<RegValue> Affinity(const char* name) { return Reg::Get(Hive::LocalMachine, kAffinity, name); }
};

TEST_F(MsiIrqTest, ListsTheDeviceWithAnUpperCaseClassAndItsTemplateName) {
    const MsiDevice d = Ours();
    EXPECT_EQ(d.Name, "Controladora USB 3.2 (PCI)");
    EXPECT_EQ(d.Class, "USB");
    EXPECT_TRUE(d.MsiSupported);
    EXPECT_FALSE(d.MsiEnabled);
    EXPECT_FALSE(d.Priority.has_value());
    EXPECT_FALSE(d.AffinityMask.has_value());
    EXPECT_FALSE(d.Changed);
}

TEST_F(MsiIrqTest, FirstChangeKeepsTheOriginalsAndRestoreBringsBackValuesAndAbsences) {
    ASSERT_TRUE(MsiIrq::SetMsi(Ours(), true));
    // A later change of the same device must not overwrite what was saved.
    ASSERT_TRUE(MsiIrq::SetAffinity(Ours(), 3, 0x0F));

    const MsiDevice changed = Ours();
    EXPECT_TRUE(changed.MsiEnabled);
    EXPECT_EQ(changed.Priority, 3);
    EXPECT_EQ(changed.AffinityMask, 0x0Fu);
    EXPECT_TRUE(changed.Changed);
    // The policy is not an argument of SetAffinity: it is written as 4 along with a mask that is
    // not zero.
    EXPECT_EQ(Affinity("DevicePolicy"), RegValue(std::int64_t{4}));
    // The saved msi is 0 although the registry now holds 1, which shows that SetAffinity did not
    // save again. The three nulls stand for values that did not exist.
    EXPECT_EQ(kz::test::StateSlots(MsiIrq::kStateKey)[kInstance],
              JsonValue::parse(R"({"msi": 0, "policy": null, "priority": null, "mask": null})"));

    ASSERT_TRUE(MsiIrq::Restore(kInstance));
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, kMsi, "MSISupported"), RegValue(std::int64_t{0}));
    for (const char* name : {"DevicePriority", "DevicePolicy", "AssignmentSetOverride"})
        EXPECT_FALSE(Affinity(name).has_value()) << name;
    EXPECT_FALSE(Ours().Changed);
    // The first Restore removed the slot, so a second one has no original to work from and returns
    // false.
    EXPECT_FALSE(MsiIrq::Restore(kInstance)) << "nothing is left to put back";
    EXPECT_EQ(MsiIrq::RestoreAll(), 0);
}

TEST_F(MsiIrqTest, AMaskWithNoProcessorOfThisMachineIsRefused) {
    const int count = kz::Processors::LogicalCount();
    // Must come before the shift below, since shifting a 64-bit value by 64 or more is undefined.
    if (count >= 64) GTEST_SKIP() << "every bit of a 64-bit mask names a processor of this machine";
    // With 8 processors, numbered 0 to 7, this is 0x100, the first bit that names none of them.
    // The mask two lines down is then 0xFFFFFFFFFFFFFF00.
    const std::uint64_t beyond = std::uint64_t{1} << count;
    EXPECT_FALSE(MsiIrq::SetAffinity(Ours(), 3, beyond));
    EXPECT_FALSE(MsiIrq::SetAffinity(Ours(), 0, ~(beyond - 1)));  // every bit above the last processor
    for (const char* name : {"DevicePriority", "DevicePolicy", "AssignmentSetOverride"})
        EXPECT_FALSE(Affinity(name).has_value()) << name;
    EXPECT_FALSE(Ours().Changed);
    // A refused change must not leave a slot either, or a later restore would count a device that
    // was never changed.
    EXPECT_FALSE(kz::test::StateSlots(MsiIrq::kStateKey).contains(kInstance));
    // One processor of the machine in the set is enough.
    EXPECT_TRUE(MsiIrq::SetAffinity(Ours(), 0, beyond | 1));
    EXPECT_EQ(Affinity("DevicePolicy"), RegValue(std::int64_t{4}));
}

TEST_F(MsiIrqTest, AMaskFoundBeforeTheChangeComesBackByteForByte) {
    // Nine bytes, one more than a 64-bit mask can hold. The first eight read as 0x30, lowest byte
    // first, and the ninth can only survive if the saved copy is the raw bytes and not the number.
    const RegBytes original{0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    JsonValue bytes = JsonValue::array();
    for (auto b : original) bytes.push_back(b);
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kAffinity, "AssignmentSetOverride", RegKind::Binary, bytes));
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kAffinity, "DevicePolicy", RegKind::Dword, 4));
    EXPECT_EQ(Ours().AffinityMask, 0x30u) << "only the first eight bytes count";

    // A mask of 0 removes both the mask and the policy. The originals were there before this
    // change, so they are saved first and RestoreAll has something to bring back.
    ASSERT_TRUE(MsiIrq::SetAffinity(Ours(), 0, 0));
    EXPECT_FALSE(Affinity("AssignmentSetOverride").has_value());
    EXPECT_FALSE(Affinity("DevicePolicy").has_value());
    ASSERT_EQ(MsiIrq::RestoreAll(), 1);
    EXPECT_EQ(Affinity("AssignmentSetOverride"), RegValue(original));
    EXPECT_EQ(Affinity("DevicePolicy"), RegValue(std::int64_t{4}));
}

TEST_F(MsiIrqTest, HostileSavedKeysAreNeitherFollowedNorCountedNorDropped) {
    const std::string outside = "SOFTWARE\\KorvaneTests\\Msi";
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, outside, "Keep", RegKind::Dword, 9));
    const JsonValue entry = JsonValue::parse(R"({"msi": null, "policy": null, "priority": null, "mask": null})");
    // A key that may be followed has exactly two parts below the PCI root. These are outside the
    // root, three parts deep, one part deep, and two deep with the first part empty.
    for (const std::string& key : {outside, std::string(MsiIrq::kPciRoot) + "\\A\\B\\C",
                                   std::string(MsiIrq::kPciRoot) + "\\A", std::string(MsiIrq::kPciRoot) + "\\\\B"})
        kz::test::SetStateSlot(MsiIrq::kStateKey, key, entry);

    EXPECT_EQ(MsiIrq::RestoreAll(), 0);
    EXPECT_FALSE(MsiIrq::Restore(outside));
    // All four are still there: RestoreAll skips such entries and does not clean them up.
    EXPECT_EQ(kz::test::StateSlots(MsiIrq::kStateKey).size(), 4u) << "left in the state";
    EXPECT_TRUE(Reg::Get(Hive::LocalMachine, outside, "Keep").has_value());
    Reg::Delete(Hive::LocalMachine, outside, "Keep");
}

// The saved mask is text that has to be decoded, and this one cannot be. Restore then returns
// false and keeps the slot, so the originals it holds are not lost.
TEST_F(MsiIrqTest, ACorruptSavedMaskIsAFailedWriteThatKeepsTheEntry) {
    kz::test::SetStateSlot(MsiIrq::kStateKey, kInstance,
                           JsonValue::parse(R"({"msi": 1, "policy": 4, "priority": 2, "mask": "no es base64!"})"));
    EXPECT_FALSE(MsiIrq::Restore(kInstance));
    EXPECT_TRUE(kz::test::StateSlots(MsiIrq::kStateKey).contains(kInstance));
    // Counts devices that were put back, not slots that were found, so the failed one adds
    // nothing.
    EXPECT_EQ(MsiIrq::RestoreAll(), 0);
}

// The text is split at semicolons and the parameters are put into the template. In the %10 case,
// %1 is "a" and %10 is "j"; replacing %1 first would turn "%1-%10" into "a-a0" and not "a-j".
TEST(MsiIrqDeviceName, ReadsDisplayTexts) {
    struct Case {
        const char* raw;
        const char* name;
    } cases[] = {
        {"@usbxhci.inf,%desc%;Controladora %1 (%2);(USB 3.2,PCI)", "Controladora USB 3.2 (PCI)"},
        {"@oem42.inf,%nvidia_dev.2786%;NVIDIA GeForce RTX 4070", "NVIDIA GeForce RTX 4070"},
        {"  Tarjeta de sonido  ", "Tarjeta de sonido"},
        // %10 is replaced before %1, which it begins with.
        {"@x.inf;%1-%10;(a,b,c,d,e,f,g,h,i,j)", "a-j"},
        // Without a parameter list the last part is the name.
        {"@x.inf;Plantilla %1;sin paréntesis", "sin paréntesis"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MsiIrq::DeviceName(c.raw), c.name) << c.raw;
}

TEST(MsiIrqKeys, OnlyDeviceInstanceKeysAreAccepted) {
    const std::string root(MsiIrq::kPciRoot);
    EXPECT_TRUE(MsiIrq::IsInstanceKey(root + "\\VEN_1&DEV_2\\3&4"));
    // The root is matched without regard to case.
    EXPECT_TRUE(MsiIrq::IsInstanceKey("system\\currentcontrolset\\enum\\pci\\a\\b"));
    // Two parts below the root are needed and neither may be empty, so "\\a\\" and "\\\\b" fail.
    // The last key begins with the root's text, but no separator follows it.
    for (const std::string& bad : {root, root + "\\a", root + "\\a\\", root + "\\\\b", root + "\\a\\b\\c",
                                   std::string("SOFTWARE\\a\\b"), root + "X\\a\\b"})
        EXPECT_FALSE(MsiIrq::IsInstanceKey(bad)) << bad;
}

}  // namespace
