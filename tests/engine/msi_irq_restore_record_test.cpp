// A device whose values are put back while the state file refuses to forget
// them: the restore stands, and the entry left behind says so.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/msi_irq.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace {

using kz::Hive;
using kz::RegKind;
using kz::RegValue;
namespace Reg = kz::Reg;
namespace MsiIrq = kz::MsiIrq;

// Turns MSI on for a made-up PCI device, then restores it twice: first with a state file that
// cannot be written, then with a writable one. The first call returns false although the registry
// value is back, and the saved entry, the error text and the log all show it. The second call
// finds that entry, repeats the same restore and can then remove it. Registry and state carry over
// from step to step, so the order matters.
const std::string kInstance = std::string(MsiIrq::kPciRoot) + "\\VEN_KZ00&DEV_0002\\4&kz&0&0002";
const std::string kMsi = kInstance + "\\Device Parameters\\Interrupt Management\\MessageSignaledInterruptProperties";

TEST(MsiIrqRestoreRecord, ARestoreWhoseEntryCannotBeForgottenStandsAndSaysSo) {
    kz::test::ForgetState();
    ASSERT_TRUE(
        Reg::Set(Hive::LocalMachine, kInstance, "ClassGUID", RegKind::Sz, "{4d36e972-e325-11ce-bfc1-08002be10318}"));
    // This 0 is the original that SetMsi has to save; both restores are measured against it.
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kMsi, "MSISupported", RegKind::Dword, 0));
    kz::MsiDevice device;
    device.InstanceKey = kInstance;
    ASSERT_TRUE(MsiIrq::SetMsi(device, true));
    // The log may already hold text from earlier work, so only what is added after this size is
    // searched.
    const std::size_t logStart = kz::test::ReadBytes(kz::Paths::LogFile()).size();

    std::string error;
    {
        // Lives only for this block, so the later Restore can write the state again.
        kz::test::UnwritableState unwritable;
        EXPECT_FALSE(MsiIrq::Restore(kInstance, &error));
    }
    EXPECT_EQ(error, kz::State::kNotSavedMessage);
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, kMsi, "MSISupported"), RegValue(std::int64_t{0})) << "the restore stands";
    EXPECT_TRUE(kz::test::StateSlots(MsiIrq::kStateKey).contains(kInstance));
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile())
                  .substr(logStart)
                  .find("MSI: se restauraron los valores de " + kInstance + ", pero su registro en " +
                        std::string(MsiIrq::kStateKey) + " no se pudo borrar"),
              std::string::npos);

    // Once the file can be written, the stale entry only puts the same values back.
    EXPECT_TRUE(MsiIrq::Restore(kInstance));
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, kMsi, "MSISupported"), RegValue(std::int64_t{0}));
    EXPECT_FALSE(kz::test::StateSlots(MsiIrq::kStateKey).contains(kInstance));

    Reg::Delete(Hive::LocalMachine, kMsi, "MSISupported");
    Reg::Delete(Hive::LocalMachine, kInstance, "ClassGUID");
    kz::test::ForgetState();
}

}  // namespace
