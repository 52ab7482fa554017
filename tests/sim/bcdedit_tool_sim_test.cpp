// The simulated bcdedit.exe: the Spanish layout of /enum, the element types
// /set accepts, /deletevalue, and the exit codes.
#include <gtest/gtest.h>

#include <string>

#include "sim/commands.h"
#include "sim/machine.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;
using kz::sim::Machine;

// The tests pass whole argument strings to the simulated tool and look at two results separately:
// the exit code and text it returns, and the {current} entry kept in the machine's document.
// Commands within a test share that document, so a later step sees what an earlier one stored.
// Unchanged state is shown by comparing the entry with a copy taken beforehand or with the
// machine's seed. Expected texts are matched with their CRLF line ends.
const char* const kDone = "La operación se completó correctamente.\r\n";

class BcdEditTool : public ::testing::Test {
protected:
    // The machine's state is static and would outlive a test: without the reset, the is_admin flag
    // cleared by the last test could make commands in another one fail.
    void SetUp() override { Machine::Reset(); }

    static CommandOutput BcdEdit(const std::string& args) { return kz::sim::Run("bcdedit.exe", args); }

    // Reads the stored entry afresh on each call and returns it by value, so indexing the result
    // cannot alter the machine. at() throws if the entry is gone instead of supplying an empty
    // one.
    static JsonValue Current() {
        return Machine::Read([](const JsonValue& doc) { return doc.at("bcd").at("{current}"); });
    }
};

TEST_F(BcdEditTool, EnumCurrentInTheSpanishLayout) {
    CommandOutput r = BcdEdit("/enum {current}");
    ASSERT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // heading and the first three elements must come first and in this order.
    EXPECT_EQ(r.out.rfind("\r\nCargador de arranque de Windows\r\n-------------------------------\r\n"
                          "identificador           {current}\r\n"
                          "device                  partition=C:\r\n"
                          "path                    \\WINDOWS\\system32\\winload.efi\r\n",
                          0),
              0u)
        << r.out;
    // Names are padded to 24 columns: recoveryenabled has 15 letters and gets 9 spaces,
    // allowedinmemorysettings has 23 and gets one. The leading line break ties the name to the
    // start of a line.
    EXPECT_NE(r.out.find("\r\nrecoveryenabled         Sí\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nallowedinmemorysettings 0x15000075\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nnx                      OptIn\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find("{bootmgr}"), std::string::npos);

    // {default} is the same loader; without an entry both active entries.
    EXPECT_EQ(BcdEdit("/enum {default}").out, r.out);
    CommandOutput both = BcdEdit("/enum");
    EXPECT_EQ(both.out.rfind("\r\nAdministrador de arranque de Windows\r\n------------------------------------\r\n"
                             "identificador           {bootmgr}\r\n",
                             0),
              0u);
    // The loader section must appear in the full listing exactly as it does alone, including its
    // leading blank line.
    EXPECT_NE(both.out.find(r.out), std::string::npos);
}

TEST_F(BcdEditTool, SetShowsBooleansAsSiAndNo) {
    CommandOutput r = BcdEdit("/set {current} disabledynamictick yes");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kDone);
    // The store keeps the English word Yes; Sí appears when the entry is listed.
    EXPECT_EQ(Current()["disabledynamictick"], "Yes");
    EXPECT_NE(BcdEdit("/enum {current}").out.find("\r\ndisabledynamictick      Sí\r\n"), std::string::npos);

    // Synonyms in either case must all end up as the one stored spelling, No.
    for (const char* word : {"off", "NO", "false"}) {
        ASSERT_EQ(BcdEdit(std::string("/set {current} useplatformclock ") + word).exitCode, 0) << word;
        EXPECT_EQ(Current()["useplatformclock"], "No") << word;
    }
    EXPECT_NE(BcdEdit("/enum {current}").out.find("\r\nuseplatformclock        No\r\n"), std::string::npos);
    ASSERT_EQ(BcdEdit("/set {current} useplatformtick On").exitCode, 0);
    EXPECT_EQ(Current()["useplatformtick"], "Yes");
}

TEST_F(BcdEditTool, SetChoicesNumbersAndTexts) {
    ASSERT_EQ(BcdEdit("/set {current} tscsyncpolicy enhanced").exitCode, 0);
    EXPECT_EQ(Current()["tscsyncpolicy"], "Enhanced");
    ASSERT_EQ(BcdEdit("/set {current} hypervisorlaunchtype OFF").exitCode, 0);
    EXPECT_NE(BcdEdit("/enum {current}").out.find("\r\nhypervisorlaunchtype    Off\r\n"), std::string::npos);
    ASSERT_EQ(BcdEdit("/set {current} increaseuserva 0xC00").exitCode, 0);
    // Numbers are stored as decimal text whatever base they were typed in: 0xC00 is 12 * 256 =
    // 3072.
    EXPECT_EQ(Current()["increaseuserva"], "3072");
    // The quotes hold the three words together as one value and are not stored.
    ASSERT_EQ(BcdEdit("/set {current} description \"Windows 11 Juegos\"").exitCode, 0);
    EXPECT_EQ(Current()["description"], "Windows 11 Juegos");
}

TEST_F(BcdEditTool, SetRefusesWhatBcdEditRefuses) {
    // Taken before the first refused command, so the single comparison after the loop covers every
    // case, including one that reports an error but still writes.
    const JsonValue before = Current();
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"/set {current} disabledynamictick maybe", "Los datos del elemento especificado no son válidos."},
        {"/set {current} disabledynamictick sí", "Los datos del elemento especificado no son válidos."},
        {"/set {current} tscsyncpolicy fast", "Los datos del elemento especificado no son válidos."},
        {"/set {current} increaseuserva lots", "Los datos del elemento especificado no son válidos."},
        {"/set {current} nosuchelement 1", "El tipo de datos de elemento especificado no se reconoce"},
        {"/set {nosuchentry} disabledynamictick yes", "El identificador de entrada especificado no es válido."},
        {"/set {current} disabledynamictick", "El comando especificado no es válido."},
        {"/frobnicate", "El comando especificado no es válido."},
    };
    for (const auto& c : cases) {
        CommandOutput r = BcdEdit(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        // Only the start of the error text is compared, so more text may follow the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << ": " << r.err;
    }
    EXPECT_EQ(Current(), before);
}

TEST_F(BcdEditTool, DeleteValue) {
    ASSERT_EQ(BcdEdit("/set {current} disabledynamictick yes").exitCode, 0);
    // The element was set in lower case and is deleted in mixed case, so names must match without
    // regard to case.
    CommandOutput r = BcdEdit("/deletevalue {current} DisableDynamicTick");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kDone);
    EXPECT_FALSE(Current().contains("disabledynamictick"));
    // The seed has no disabledynamictick, so set followed by delete must give back exactly the
    // seed's entry, with no null or empty value left behind.
    EXPECT_EQ(Current(), Machine::Seed().at("bcd").at("{current}"));

    CommandOutput again = BcdEdit("/deletevalue {current} disabledynamictick");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "Error al eliminar el elemento.\r\nNo se encontró el elemento.\r\n");
}

TEST_F(BcdEditTool, WithoutAdministratorRightsTheStoreDoesNotOpen) {
    Machine::Write([](JsonValue& doc) { doc["system"]["is_admin"] = false; });
    // Reading, setting and deleting are all refused. The seed does hold nx, as the listing test
    // shows, so a delete that got through would change the entry compared at the end.
    for (const char* args : {"/enum {current}", "/set {current} disabledynamictick yes", "/deletevalue {current} nx"}) {
        CommandOutput r = BcdEdit(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.err,
                  "No se puede abrir el almacén de datos de la configuración de arranque.\r\nAcceso denegado.\r\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Current(), Machine::Seed().at("bcd").at("{current}"));
}

}  // namespace
