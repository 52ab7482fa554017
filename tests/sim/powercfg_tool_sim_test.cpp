// The simulated powercfg.exe: what it prints, its exit codes, and how its two
// views of an index (the "power" member and the registry entry Windows keeps)
// stay in step.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;
using kz::sim::Machine;
using kz::sim::RegData;
namespace registry = kz::sim::registry;

// The scheme that is active after a reset, so SCHEME_CURRENT stands for it until a test activates
// another one.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr const char* kUltimate = "e9a42b02-d5df-448d-aa00-03f14749eb61";
constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";
// Parent of the per-scheme registry entries. It exists in the seed and has to survive when the
// last scheme key below it is removed.
constexpr const char* kUserSchemes = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

// The machine document outlives each fixture object, so SetUp puts the seed back before every
// test. That also undoes changes such as a cleared is_admin flag, and tests can run in any order.
class PowerCfgTool : public ::testing::Test {
protected:
    void SetUp() override { Machine::Reset(); }

    static CommandOutput PowerCfg(const std::string& args) { return kz::sim::Run("powercfg.exe", args); }

    // Builds the registry path for the minimum processor state of one scheme: scheme, subgroup and
    // setting GUIDs nested below kUserSchemes. The AC and DC indexes are two values of this same
    // key.
    static std::string MirrorKey(const std::string& scheme) {
        return std::string(kUserSchemes) + "\\" + scheme + "\\" + kProcessor + "\\" + kMinState;
    }

    // The lambda's return type is deduced as a plain value, so this is a copy taken at that
    // moment. Tests can keep it as a "before" snapshot while later commands change the document.
    static JsonValue PowerMember() {
        return Machine::Read([](const JsonValue& doc) { return doc.at("power"); });
    }

    static JsonValue Registry() {
        return Machine::Read([](const JsonValue& doc) { return doc.at("registry"); });
    }
};

TEST_F(PowerCfgTool, GetActiveSchemeAndList) {
    CommandOutput active = PowerCfg("/getactivescheme");
    EXPECT_EQ(active.exitCode, 0);
    EXPECT_EQ(active.out, "GUID del plan de energía: " + std::string(kBalanced) + "  (Equilibrado)\r\n");

    CommandOutput list = PowerCfg("/list");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(
        list.out.rfind("\r\nPlanes de energía existentes (* Activo)\r\n-----------------------------------\r\n", 0),
        0u);
    // The active scheme ends in " *" before the line break. The next check expects the line break
    // right after the name, so it also proves that the other scheme carries no star.
    EXPECT_NE(list.out.find("GUID del plan de energía: " + std::string(kBalanced) + "  (Equilibrado) *\r\n"),
              std::string::npos);
    EXPECT_NE(list.out.find("GUID del plan de energía: " + std::string(kHigh) + "  (Alto rendimiento)\r\n"),
              std::string::npos);
    // The hidden template is not a scheme until it is duplicated.
    EXPECT_EQ(list.out.find(kUltimate), std::string::npos);
}

TEST_F(PowerCfgTool, QueryPrintsTheSettingBlock) {
    CommandOutput q = PowerCfg(std::string("/query ") + kBalanced + " " + kProcessor + " " + kMinState);
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_EQ(
        q.out,
        "GUID del plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado)\r\n"
        "  Alias de GUID: SCHEME_BALANCED\r\n"
        "  GUID del subgrupo: 54533251-82be-4824-96c1-47b60b740d00  (Administración de energía del procesador)\r\n"
        "    Alias de GUID: SUB_PROCESSOR\r\n"
        "    GUID de configuración de energía: 893dee8e-2bef-41e0-89c6-b55d0929964c  (Estado mínimo del procesador)\r\n"
        "      Alias de GUID: PROCTHROTTLEMIN\r\n"
        "      Configuración mínima posible: 0x00000000\r\n"
        "      Configuración máxima posible: 0x00000064\r\n"
        "      Incremento de configuración posible: 0x00000001\r\n"
        "      Unidades de configuración posibles: %\r\n"
        "    Índice de configuración de corriente alterna actual: 0x00000005\r\n"
        "    Índice de configuración de corriente continua actual: 0x00000005\r\n"
        "\r\n");
    // Aliases and capitals name the same setting.
    EXPECT_EQ(PowerCfg("/QUERY SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN").out, q.out);
    // Also covers the dash prefix, the short form of the command and a GUID in capitals, which is
    // still printed in lower case.
    EXPECT_EQ(PowerCfg(std::string("-q 381B4222-F694-41F0-9685-FF5BB260DF2E ") + kProcessor + " " + kMinState).out,
              q.out);

    // A setting with choices lists them instead of a range.
    CommandOutput boost = PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR PERFBOOSTMODE");
    EXPECT_NE(boost.out.find("      Índice de configuración posible: 002\r\n"
                             "      Nombre descriptivo de configuración posible: Agresivo\r\n"),
              std::string::npos);
    EXPECT_EQ(boost.out.find("Configuración mínima posible"), std::string::npos);

    // A whole subgroup or scheme lists every setting.
    CommandOutput sub = PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR");
    EXPECT_NE(sub.out.find("(Estado máximo del procesador)"), std::string::npos);
    EXPECT_NE(PowerCfg("/query").out.find("(Apagar la pantalla tras)"), std::string::npos);
}

TEST_F(PowerCfgTool, QueryOfWhatDoesNotExistFails) {
    // The lookup can fail at the scheme, the subgroup or the setting, and each level gives the
    // same message. DISKIDLE is a disk setting, so its alias must not resolve under the processor
    // subgroup. The message goes to the error stream and nothing is printed before it.
    for (const std::string& args :
         {std::string("/query 00000000-0000-0000-0000-000000000000"),
          std::string("/query SCHEME_CURRENT 00000000-0000-0000-0000-000000000000"),
          std::string("/query SCHEME_CURRENT SUB_PROCESSOR 00000000-0000-0000-0000-000000000000"),
          std::string("/query SCHEME_CURRENT SUB_PROCESSOR DISKIDLE")}) {
        CommandOutput r = PowerCfg(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.err, "El plan de energía, el subgrupo o la configuración especificados no existen.\r\n") << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(PowerCfgTool, SetValueIndexKeepsBothViewsInStep) {
    ASSERT_EQ(
        PowerCfg(std::string("/setacvalueindex ") + kBalanced + " " + kProcessor + " " + kMinState + " 100").exitCode,
        0);
    EXPECT_EQ(registry::GetValue(MirrorKey(kBalanced), "ACSettingIndex"), RegData::Dword(100));
    // Setting the AC index must not create a DC entry. The registry holds just the index that was
    // changed, and the query below still reports the factory value 5 for DC.
    EXPECT_FALSE(registry::GetValue(MirrorKey(kBalanced), "DCSettingIndex"));
    EXPECT_EQ(PowerMember()["schemes"][kBalanced]["settings"][kProcessor][kMinState]["ac"], 100);
    CommandOutput q = PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN");
    EXPECT_NE(q.out.find("corriente alterna actual: 0x00000064\r\n"), std::string::npos);
    EXPECT_NE(q.out.find("corriente continua actual: 0x00000005\r\n"), std::string::npos);

    // Indexes are accepted in hexadecimal as well as decimal: 0x0000000a is stored as the DWORD
    // 10.
    ASSERT_EQ(PowerCfg("/setdcvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 0x0000000a").exitCode, 0);
    EXPECT_EQ(registry::GetValue(MirrorKey(kBalanced), "DCSettingIndex"), RegData::Dword(10));
    EXPECT_NE(PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN").out.find("continua actual: 0x0000000a"),
              std::string::npos);

    // Back at the factory values: no registry entry, no key left behind.
    ASSERT_EQ(PowerCfg("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 5").exitCode, 0);
    ASSERT_EQ(PowerCfg("/setdcvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 5").exitCode, 0);
    // The key can go only once both indexes are back at 5, since the AC and DC values share it.
    // The cleanup then climbs through the setting and subgroup keys up to the scheme key and stops
    // at PowerSchemes.
    EXPECT_FALSE(registry::KeyExists(std::string(kUserSchemes) + "\\" + kBalanced));
    EXPECT_TRUE(registry::KeyExists(kUserSchemes));
    EXPECT_EQ(PowerMember(), Machine::Seed().at("power"));
    // Kept in a named variable because items() refers to the object it is called on; looping over
    // the items() of a temporary would leave it dangling. The trailing backslash in the search
    // matches keys below PowerSchemes but not PowerSchemes itself.
    const JsonValue registryAfter = Registry();
    for (const auto& [key, values] : registryAfter.items())
        if (key.find("PowerSchemes\\") != std::string::npos) ADD_FAILURE() << "left behind: " << key;
}

TEST_F(PowerCfgTool, ARegistryEntryWrittenDirectlyIsWhatPowerCfgReports) {
    // Writes the registry alone and leaves the power member as it was, so the query can report 42
    // (0x2a) only by letting the registry entry take precedence.
    ASSERT_EQ(registry::SetValue(MirrorKey(kBalanced), "ACSettingIndex", RegData::Dword(42)), kz::sim::RegStatus::Ok);
    EXPECT_NE(PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN").out.find("alterna actual: 0x0000002a"),
              std::string::npos);
}

TEST_F(PowerCfgTool, SetValueIndexRefusesBadArguments) {
    const JsonValue before = PowerMember();
    // Each case breaks one thing. 4294967296 is 2^32, one more than a DWORD can hold, so it must
    // be refused and not wrap to 0. "getactivescheme" is a real command without its slash or dash,
    // and the last case has no arguments at all.
    for (const std::string& args :
         {std::string("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN abc"),
          std::string("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 4294967296"),
          std::string("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN"),
          std::string("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR 00000000-0000-0000-0000-000000000000 1"),
          std::string("/setacvalueindex 00000000-0000-0000-0000-000000000000 SUB_PROCESSOR PROCTHROTTLEMIN 1"),
          std::string("/nosuchcommand"), std::string("getactivescheme"), std::string("")}) {
        EXPECT_EQ(PowerCfg(args).exitCode, 1) << args;
    }
    EXPECT_EQ(PowerCfg("/bogus").err, "Parámetros no válidos -- pruebe \"/?\" para obtener ayuda\r\n");
    EXPECT_EQ(PowerMember(), before);
}

TEST_F(PowerCfgTool, SetActiveTakesGuidsAndAliases) {
    // The aliases describe the amount of power saving, not of performance: SCHEME_MIN is the high
    // performance plan and SCHEME_MAX the power saver.
    ASSERT_EQ(PowerCfg("/setactive SCHEME_MIN").exitCode, 0);
    EXPECT_EQ(PowerMember()["active"], kHigh);
    EXPECT_NE(PowerCfg("/getactivescheme").out.find("(Alto rendimiento)"), std::string::npos);
    // Activating the current scheme succeeds and changes nothing. It runs while kHigh is active,
    // so a SCHEME_CURRENT fixed to the balanced plan would be noticed.
    ASSERT_EQ(PowerCfg("-setactive SCHEME_CURRENT").exitCode, 0);
    EXPECT_EQ(PowerMember()["active"], kHigh);
    ASSERT_EQ(PowerCfg("/setactive SCHEME_MAX").exitCode, 0);
    EXPECT_NE(PowerCfg("/getactivescheme").out.find("(Economizador)"), std::string::npos);
    ASSERT_EQ(PowerCfg("/S SCHEME_BALANCED").exitCode, 0);
    EXPECT_EQ(PowerMember()["active"], kBalanced);

    CommandOutput bad = PowerCfg("/setactive 00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(PowerMember()["active"], kBalanced);
    EXPECT_EQ(PowerCfg(std::string("/setactive ") + kUltimate).exitCode, 1);  // a template, not a scheme
}

TEST_F(PowerCfgTool, DuplicatingTheUltimateTemplateMakesAVisibleScheme) {
    CommandOutput dup = PowerCfg(std::string("-duplicatescheme ") + kUltimate);
    ASSERT_EQ(dup.exitCode, 0);
    std::smatch m;
    // The 4 that opens the third group is the version digit of a random UUID, so the pattern
    // requires a freshly generated GUID and not an echo of the template's. The match has to cover
    // the whole output, and the group captures the GUID for the commands that follow.
    static const std::regex kLine(
        "^GUID del plan de energía: ([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12})  \\(Máximo "
        "rendimiento\\)\r\n$");
    ASSERT_TRUE(std::regex_match(dup.out, m, kLine)) << dup.out;
    const std::string guid = m[1];
    EXPECT_NE(PowerCfg("/list").out.find(guid + "  (Máximo rendimiento)"), std::string::npos);
    ASSERT_EQ(PowerCfg("/setactive " + guid).exitCode, 0);
    // The copy brings the template's own indexes: its minimum processor state is 100 (0x64), where
    // the balanced scheme has 5. The new scheme has to be active first for SCHEME_CURRENT to reach
    // it.
    EXPECT_NE(PowerCfg("/query SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN").out.find("alterna actual: 0x00000064"),
              std::string::npos);
    // Every copy is a new scheme.
    CommandOutput again = PowerCfg(std::string("/duplicatescheme ") + kUltimate);
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out.find(guid), std::string::npos);
}

TEST_F(PowerCfgTool, DuplicateWithAChosenGuidCopiesTheCurrentIndexes) {
    // 77 differs from the factory value 5, so finding 0x4d in the copy proves that the current
    // index was taken and not the seed's.
    ASSERT_EQ(PowerCfg("/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 77").exitCode, 0);
    const std::string copy = "11111111-2222-3333-4444-555555555555";
    CommandOutput dup = PowerCfg("-duplicatescheme SCHEME_CURRENT " + copy);
    ASSERT_EQ(dup.exitCode, 0);
    EXPECT_EQ(dup.out, "GUID del plan de energía: " + copy + "  (Equilibrado)\r\n");
    EXPECT_NE(PowerCfg("/query " + copy + " SUB_PROCESSOR PROCTHROTTLEMIN").out.find("alterna actual: 0x0000004d"),
              std::string::npos);
    // The aliases stay with Windows' own scheme.
    ASSERT_EQ(PowerCfg("/setactive SCHEME_BALANCED").exitCode, 0);
    // The copy has the same display name as its source, so an alias resolved by name could pick
    // the wrong one. SCHEME_BALANCED must still lead to kBalanced.
    EXPECT_EQ(PowerMember()["active"], kBalanced);

    EXPECT_EQ(PowerCfg("-duplicatescheme SCHEME_CURRENT " + copy).exitCode, 1);  // already taken
    EXPECT_EQ(PowerCfg("-duplicatescheme 00000000-0000-0000-0000-000000000000").exitCode, 1);
    EXPECT_EQ(PowerCfg("-duplicatescheme SCHEME_CURRENT not-a-guid").exitCode, 1);
}

TEST_F(PowerCfgTool, HibernateChangeAndAttributes) {
    const std::string power = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
    ASSERT_EQ(PowerCfg("/hibernate off").exitCode, 0);
    // The hibernation switch is kept as a registry DWORD. It goes to 0 and back to 1, so both
    // writes are seen, and the second command also covers the short form and a value in capitals.
    EXPECT_EQ(registry::GetValue(power, "HibernateEnabled"), RegData::Dword(0));
    ASSERT_EQ(PowerCfg("/h ON").exitCode, 0);
    EXPECT_EQ(registry::GetValue(power, "HibernateEnabled"), RegData::Dword(1));
    EXPECT_EQ(PowerCfg("/hibernate maybe").exitCode, 1);

    // The timeout is given in minutes but the index is stored in seconds: 15 * 60 = 900, which is
    // 0x384. The 0 further down stays 0.
    ASSERT_EQ(PowerCfg("-change standby-timeout-ac 15").exitCode, 0);
    EXPECT_NE(PowerCfg("/query SCHEME_CURRENT SUB_SLEEP STANDBYIDLE").out.find("alterna actual: 0x00000384"),
              std::string::npos);
    ASSERT_EQ(PowerCfg("/change monitor-timeout-dc 0").exitCode, 0);
    EXPECT_NE(PowerCfg("/query SCHEME_CURRENT SUB_VIDEO VIDEOIDLE").out.find("continua actual: 0x00000000"),
              std::string::npos);
    // The name must end in -ac or -dc, as there is no form that sets both. The next line has a
    // valid ending but an unknown timeout name.
    EXPECT_EQ(PowerCfg("-change standby-timeout 15").exitCode, 1);
    EXPECT_EQ(PowerCfg("-change lid-timeout-ac 15").exitCode, 1);

    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\PowerSettings\\" +
                            std::string(kProcessor) + "\\be337238-0d82-4146-a960-4f3749d470c7";
    ASSERT_EQ(PowerCfg(std::string("-attributes ") + kProcessor + " be337238-0d82-4146-a960-4f3749d470c7 -ATTRIB_HIDE")
                  .exitCode,
              0);
    // Taking ATTRIB_HIDE away writes 2 and adding it writes 1, so the value is present in both
    // cases. The second command uses aliases and has to reach the same key as the GUIDs did.
    EXPECT_EQ(registry::GetValue(key, "Attributes"), RegData::Dword(2));
    ASSERT_EQ(PowerCfg("-attributes SUB_PROCESSOR PERFBOOSTMODE +ATTRIB_HIDE").exitCode, 0);
    EXPECT_EQ(registry::GetValue(key, "Attributes"), RegData::Dword(1));
    // The sign is mandatory, because it alone says whether the attribute is added or removed.
    EXPECT_EQ(PowerCfg("-attributes SUB_PROCESSOR PERFBOOSTMODE ATTRIB_HIDE").exitCode, 1);
}

TEST_F(PowerCfgTool, HibernateNeedsAnAdministrator) {
    Machine::Write([](JsonValue& doc) { doc["system"]["is_admin"] = false; });
    CommandOutput r = PowerCfg("/hibernate off");
    EXPECT_EQ(r.exitCode, 1);
    // The value is still the seed's 1, so the refusal comes before the registry is touched.
    EXPECT_EQ(registry::GetValue("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power", "HibernateEnabled"),
              RegData::Dword(1));
}

}  // namespace
