// The catalog's operation interpreter on small operation lists: folding,
// value forms, the order and completeness of a list run, unknown and
// malformed operations, and the checks. The registry cases use a key of their
// own under HKCU (Wine's registry on the Windows leg, the simulated machine's
// on Linux).
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/catalog_run.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::Outcome;
using kz::RegValue;
namespace Catalog = kz::Catalog;
namespace Reg = kz::Reg;

// Feeds small operation lists written as JSON through the conversion to typed operations and on
// into the catalog's run, check and value functions. Results are compared as outcomes, registry
// contents, log text or thrown errors. SetOp and EqCheck build a write and its matching check on
// one key, while Read looks at the registry without going through the interpreter. The registry
// cases share that key, so CatalogRunRegistry deletes the values before and after each of them.
const char* const kKey = "Software\\KorvaneTests\\CatalogRun";

JsonValue Parse(const char* text) {
    return JsonValue::parse(text);
}

// The interpreter runs operations in typed form, as the catalog loader makes
// them; the cases are written in the documents' JSON.
[[maybe_unused]] Outcome RunList(const JsonValue& list) {
    // ToOperations gives an empty list for a value that is not an array, so a lone object passed
    // here runs nothing and folds to Ok.
    return Catalog::Run(kz::ToOperations(list));
}
[[maybe_unused]] Outcome RunOp(const JsonValue& op) {
    return Catalog::RunOp(kz::Operation::From(op));
}
[[maybe_unused]] bool RunCheck(const JsonValue& list) {
    return Catalog::RunCheck(kz::ToOperations(list));
}
[[maybe_unused]] bool CheckOp(const JsonValue& check) {
    return Catalog::CheckOp(kz::Operation::From(check));
}
[[maybe_unused]] JsonValue ValueOf(const JsonValue& op) {
    return Catalog::ValueOf(kz::Operation::From(op));
}

// The file also holds what earlier calls logged. A case that wants only its own lines takes the
// size first and searches past it.
std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

// reg_set of one value of the test key.
JsonValue SetOp(const std::string& name, const JsonValue& value, const std::string& type = "DWORD") {
    // The type goes in as given and is not fitted to the value: SetOp("A", "abc") asks for a DWORD
    // from a text that is no number.
    return JsonValue{{"k", "reg_set"}, {"hive", "HKCU"}, {"path", kKey},
                     {"name", name},   {"type", type},   {"value", value}};
}

// A null pointer leaves "value" out of the check, while a pointer to a JSON null puts the member
// in with no content. The cases need to tell the two apart.
JsonValue EqCheck(const std::string& name, const JsonValue* value) {
    JsonValue c{{"k", "reg_eq"}, {"hive", "HKCU"}, {"path", kKey}, {"name", name}};
    if (value) c["value"] = *value;
    return c;
}

// An empty optional means the value is absent. A stored 0 still gives a filled optional, so
// EXPECT_FALSE(Read(...)) tests absence and not zero.
std::optional<RegValue> Read(const std::string& name) {
    return Reg::Get(Hive::CurrentUser, kKey, name);
}

// Clearing on both sides matters: SetUp removes what an interrupted run left behind, and TearDown
// keeps one case's values from reaching the next.
class CatalogRunRegistry : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        // Values are deleted by name, so a case that writes a new name must add it here or the
        // value outlives the case.
        for (const char* n : {"A", "B", "C", "Multi", "Big", "Frac", "Flag"}) Reg::Delete(Hive::CurrentUser, kKey, n);
    }
};

TEST(CatalogAggregate, FoldsOutcomes) {
    struct Case {
        std::vector<Outcome> in;
        Outcome out;
    };
    // Ok needs every input to be Ok, and Failed needs at least one input and all of them Failed.
    // Anything else is Partial, including {Failed, Partial}, because a partial input already had
    // some success in it.
    const Case cases[] = {
        {{}, Outcome::Ok},
        {{Outcome::Ok}, Outcome::Ok},
        {{Outcome::Ok, Outcome::Ok, Outcome::Ok}, Outcome::Ok},
        {{Outcome::Failed}, Outcome::Failed},
        {{Outcome::Failed, Outcome::Failed}, Outcome::Failed},
        {{Outcome::Ok, Outcome::Failed, Outcome::Ok}, Outcome::Partial},
        {{Outcome::Partial}, Outcome::Partial},
        {{Outcome::Ok, Outcome::Partial}, Outcome::Partial},
        {{Outcome::Failed, Outcome::Partial}, Outcome::Partial},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Catalog::Aggregate(c.in), c.out) << "entradas: " << c.in.size();
    }
}

TEST(CatalogValueOf, RegistryValueForms) {
    // Parsing the text makes 1.9 and 1e300 arrive as JSON numbers and true as a JSON boolean, the
    // same forms a document would deliver.
    auto value = [](const char* json) { return ValueOf(JsonValue{{"value", JsonValue::parse(json)}}); };
    EXPECT_EQ(value("4294967295"), JsonValue(4294967295LL));
    EXPECT_EQ(value("-1"), JsonValue(-1));
    EXPECT_EQ(value("1.9"), JsonValue(1));
    EXPECT_EQ(value("-1.9"), JsonValue(-1));
    // Equality alone may not tell the integer 1 from the number 1.0, so the type is asserted as
    // well.
    EXPECT_TRUE(value("1.9").is_number_integer());
    // 1e300 does not fit in 64 bits and stops at the largest signed value; a bare C++ cast of it
    // would be undefined.
    EXPECT_EQ(value("1e300"), JsonValue(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(value("true"), JsonValue(1));
    EXPECT_EQ(value("false"), JsonValue(0));
    EXPECT_EQ(value("\"400\""), JsonValue("400"));
    // List elements take their text form, so true becomes "true" here although a lone true becomes
    // 1. Null turns into an empty text and keeps its place, which leaves five elements for five.
    EXPECT_EQ(value("[\"a\", 5, null, true, \"\"]"), Parse(R"(["a", "5", "", "true", ""])"));
    EXPECT_EQ(value("null"), JsonValue(""));
    EXPECT_EQ(value("{\"x\": 1}"), JsonValue(""));
    EXPECT_EQ(ValueOf(JsonValue{{"k", "reg_set"}}), JsonValue(""));
    EXPECT_EQ(ValueOf(JsonValue()), JsonValue(""));
}

TEST(CatalogRun, EmptyListsAndEmptyGroupsAreOk) {
    EXPECT_EQ(RunList(JsonValue::array()), Outcome::Ok);
    EXPECT_EQ(RunList(JsonValue::object()), Outcome::Ok);
    EXPECT_EQ(RunList(JsonValue()), Outcome::Ok);
    EXPECT_EQ(RunOp(Parse(R"({"k": "group", "ops": []})")), Outcome::Ok);
    EXPECT_EQ(RunOp(Parse(R"({"k": "group"})")), Outcome::Ok);
    // An "ops" that is not an array reads as no operations. Had the object inside been run, its
    // unknown kind would have given Failed.
    EXPECT_EQ(RunOp(Parse(R"({"k": "group", "ops": {"k": "nada"}})")), Outcome::Ok);
}

TEST(CatalogRun, UnknownKindIsLoggedAndFails) {
    const std::string before = LogText();
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_sett", "hive": "HKCU"})")), Outcome::Failed);
    const std::string after = LogText();
    // This has to be an ASSERT: substr throws when its start lies past the end, so the case must
    // stop if the log did not grow.
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(after.substr(before.size()).find("Operación desconocida en el catálogo: reg_sett\n"), std::string::npos);

    // A kind compares exactly; a missing or non-text "k" and a null
    // operation are unknown too.
    EXPECT_EQ(RunOp(Parse(R"({"k": "REG_SET"})")), Outcome::Failed);
    EXPECT_EQ(RunOp(Parse(R"({"k": 3})")), Outcome::Failed);
    EXPECT_EQ(RunOp(JsonValue::object()), Outcome::Failed);
    EXPECT_EQ(RunOp(JsonValue()), Outcome::Failed);
    // With no usable kind, nothing stands between the colon's space and the line end.
    EXPECT_NE(LogText().find("Operación desconocida en el catálogo: \n"), std::string::npos);
}

TEST(CatalogRun, FoldsAListOfUnknownKinds) {
    EXPECT_EQ(RunList(Parse(R"([{"k": "x"}])")), Outcome::Failed);
    EXPECT_EQ(RunList(Parse(R"([{"k": "x"}, {"k": "y"}])")), Outcome::Failed);
    // The empty group counts as Ok and "x" as Failed, and that mix folds to Partial.
    EXPECT_EQ(RunList(Parse(R"([{"k": "group", "ops": []}, {"k": "x"}])")), Outcome::Partial);
    // A group folds its own operations: one good and one bad inside is a
    // partial group, and that partial makes the whole list partial.
    EXPECT_EQ(RunList(Parse(R"([{"k": "group", "ops": [{"k": "group", "ops": []}, {"k": "x"}]}])")), Outcome::Partial);
}

TEST(CatalogRun, MalformedOperationThrowsASpanishError) {
    // All four are valid JSON of the wrong type. Null is not among them because it reads as an
    // unknown kind, which returns Failed and does not throw.
    for (const char* bad : {"[1, 2]", "5", "\"reg_set\"", "true"}) {
        try {
            RunOp(JsonValue::parse(bad));
            // Reached only when RunOp returned normally. It records the failure and lets the loop
            // go on to the next text.
            ADD_FAILURE() << "sin error para " << bad;
        } catch (const Catalog::MalformedOperation& e) {
            EXPECT_STREQ(e.what(), "Operación mal formada en el catálogo: se esperaba un objeto JSON.");
            EXPECT_STREQ(e.Name(), "FormatException");
        }
    }
    // Inside a group and inside a list the error leaves the run as well.
    EXPECT_THROW(RunOp(Parse(R"({"k": "group", "ops": [[]]})")), Catalog::MalformedOperation);
    // The unknown "x" merely fails and the run moves on; the 7 then throws, so the caller gets no
    // outcome for the list.
    EXPECT_THROW(RunList(Parse(R"([{"k": "x"}, 7])")), Catalog::MalformedOperation);
}

TEST_F(CatalogRunRegistry, ASecondFailingOperationStillRunsTheThird) {
    // The middle kind is unknown, so the outcomes are Ok, Failed, Ok and the fold is Partial.
    // Finding C = 3 proves that the run went past the failure.
    const JsonValue list = JsonValue::array({SetOp("A", 1), JsonValue{{"k", "reg_sett"}}, SetOp("C", 3)});
    EXPECT_EQ(RunList(list), Outcome::Partial);
    EXPECT_EQ(Read("A"), RegValue(std::int64_t{1}));
    EXPECT_EQ(Read("C"), RegValue(std::int64_t{3}));
}

TEST_F(CatalogRunRegistry, OperationsBeforeAMalformedOneStayDone) {
    const JsonValue list = JsonValue::array({SetOp("A", 1), JsonValue::array(), SetOp("C", 3)});
    // The list is neither checked beforehand nor rolled back. A caller that catches this error
    // must expect the earlier writes, here A = 1, to remain.
    EXPECT_THROW(RunList(list), Catalog::MalformedOperation);
    EXPECT_EQ(Read("A"), RegValue(std::int64_t{1}));
    EXPECT_FALSE(Read("C"));
}

TEST_F(CatalogRunRegistry, RegSetWritesTheValueForms) {
    EXPECT_EQ(RunOp(SetOp("Big", 4294967295LL)), Outcome::Ok);
    // The largest DWORD comes back as a positive 64-bit integer and not as -1.
    EXPECT_EQ(Read("Big"), RegValue(std::int64_t{4294967295LL}));
    const JsonValue big = 4294967295LL;
    EXPECT_TRUE(RunCheck(JsonValue::array({EqCheck("Big", &big)})));
    const JsonValue minusOne = -1;
    // In 32 bits -1 and 4294967295 share their pattern, but the check compares them as numbers and
    // finds them different.
    EXPECT_FALSE(RunCheck(JsonValue::array({EqCheck("Big", &minusOne)})));

    // Fractions are cut toward zero before the registry rounds anything.
    EXPECT_EQ(RunOp(SetOp("Frac", 1.9)), Outcome::Ok);
    EXPECT_EQ(Read("Frac"), RegValue(std::int64_t{1}));
    EXPECT_EQ(RunOp(SetOp("Flag", true)), Outcome::Ok);
    EXPECT_EQ(Read("Flag"), RegValue(std::int64_t{1}));

    EXPECT_EQ(RunOp(SetOp("Multi", Parse(R"(["uno", "dos"])"), "MULTI_SZ")), Outcome::Ok);
    EXPECT_EQ(Read("Multi"), RegValue(std::vector<std::string>{"uno", "dos"}));

    EXPECT_EQ(RunOp(SetOp("A", "0", "SZ")), Outcome::Ok);
    EXPECT_EQ(Read("A"), RegValue(std::string("0")));
    const JsonValue zeroText = "0";
    const JsonValue zero = 0;
    // The check is strict about type: the stored text "0" equals the JSON text "0" but not the
    // number 0.
    EXPECT_TRUE(CheckOp(EqCheck("A", &zeroText)));
    EXPECT_FALSE(CheckOp(EqCheck("A", &zero)));
}

TEST_F(CatalogRunRegistry, RegSetOfAValueThatDoesNotConvertFails) {
    // A text that is no number is reported through the outcome, not by an exception, and nothing
    // is written.
    EXPECT_EQ(RunOp(SetOp("A", "abc")), Outcome::Failed);
    EXPECT_FALSE(Read("A"));
}

TEST_F(CatalogRunRegistry, RegDelOfAbsentValuesSucceeds) {
    const JsonValue del{{"k", "reg_del"}, {"hive", "HKCU"}, {"path", kKey}, {"name", "A"}};
    EXPECT_EQ(RunOp(del), Outcome::Ok);
    // If this write failed, the next deletion would only repeat the absent case above, so the test
    // stops here.
    ASSERT_EQ(RunOp(SetOp("A", 7)), Outcome::Ok);
    EXPECT_EQ(RunOp(del), Outcome::Ok);
    EXPECT_FALSE(Read("A"));
    JsonValue missingKey = del;
    // A key that does not exist counts as already deleted, just like a missing value in an
    // existing key.
    missingKey["path"] = std::string(kKey) + "\\NoExiste";
    EXPECT_EQ(RunOp(missingKey), Outcome::Ok);
}

TEST_F(CatalogRunRegistry, RegEqOfAMissingValue) {
    const JsonValue null;
    const JsonValue one = 1;
    // Leaving out the expected value, or giving null, asks for absence. Both checks therefore turn
    // false once A is written below.
    EXPECT_TRUE(CheckOp(EqCheck("A", nullptr)));
    EXPECT_TRUE(CheckOp(EqCheck("A", &null)));
    EXPECT_FALSE(CheckOp(EqCheck("A", &one)));
    ASSERT_EQ(RunOp(SetOp("A", 1)), Outcome::Ok);
    EXPECT_FALSE(CheckOp(EqCheck("A", nullptr)));
    EXPECT_FALSE(CheckOp(EqCheck("A", &null)));
    EXPECT_TRUE(CheckOp(EqCheck("A", &one)));
}

TEST_F(CatalogRunRegistry, GroupsOfChecks) {
    ASSERT_EQ(RunOp(SetOp("A", 1)), Outcome::Ok);
    const JsonValue one = 1;
    const JsonValue two = 2;
    JsonValue good{{"k", "group"}, {"ops", JsonValue::array({EqCheck("A", &one), EqCheck("B", nullptr)})}};
    // A cannot be 1 and 2 at once. The first check holds and the second does not, so a group needs
    // all of its checks to hold.
    JsonValue bad{{"k", "group"}, {"ops", JsonValue::array({EqCheck("A", &one), EqCheck("A", &two)})}};
    EXPECT_TRUE(RunCheck(JsonValue::array({good})));
    EXPECT_FALSE(RunCheck(JsonValue::array({good, bad})));
    EXPECT_TRUE(RunCheck(JsonValue::array({JsonValue{{"k", "group"}, {"ops", JsonValue::array({good})}}})));
}

TEST(CatalogRunCheck, ConstantsGroupsAndUnknownKinds) {
    EXPECT_FALSE(RunCheck(JsonValue::array()));
    EXPECT_FALSE(RunCheck(JsonValue::object()));
    EXPECT_FALSE(RunCheck(JsonValue()));
    EXPECT_TRUE(RunCheck(Parse(R"([{"k": "const", "value": true}])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": false}])")));
    // Only the JSON boolean true makes a constant pass; the number 1 is not taken for it.
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": 1}])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const"}])")));
    // An empty group passes as a check; an empty list does not.
    EXPECT_TRUE(RunCheck(Parse(R"([{"k": "group", "ops": []}])")));
    EXPECT_TRUE(RunCheck(Parse(R"([{"k": "group", "ops": "x"}])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "group", "ops": [{"k": "const", "value": false}]}])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": true}, {"k": "const", "value": false}])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "reg_eqq"}])")));
    // The empty object has no kind and reads as unknown, which is enough to turn the list false
    // after a passing first check.
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": true}, {}])")));
    // Malformed elements read as not in force, never as an error.
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": true}, [1]])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "const", "value": true}, null])")));
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "group", "ops": [5]}])")));
    EXPECT_FALSE(CheckOp(JsonValue::array()));
}

TEST(CatalogRun, RunReportsTheCommandsExitCode) {
    EXPECT_EQ(RunOp(Parse(R"({"k": "run", "cmd": "exit 0"})")), Outcome::Ok);
    EXPECT_EQ(RunOp(Parse(R"({"k": "run", "cmd": "exit 1"})")), Outcome::Failed);
    // Exit codes 1 and 3 both count as Failed; the number itself does not appear in the outcome.
    EXPECT_EQ(RunList(Parse(R"([{"k": "run", "cmd": "exit 0"}, {"k": "run", "cmd": "exit 3"}])")), Outcome::Partial);
}

TEST(CatalogRun, TaskPathsThatWouldLeaveTheirQuotesAreRefused) {
    // Refused before anything runs, so these fail on every machine.
    EXPECT_EQ(RunOp(Parse(R"({"k": "task_disable", "task": "\\X\" & exit 0 & \""})")), Outcome::Failed);
    EXPECT_EQ(RunOp(Parse(R"({"k": "task_enable", "task": ""})")), Outcome::Failed);
    EXPECT_EQ(RunOp(Parse(R"({"k": "task_enable", "task": 5})")), Outcome::Failed);
}

TEST(CatalogNetbios, ScriptText) {
    EXPECT_EQ(Catalog::NetbiosScript(2),
              "Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true' | Invoke-CimMethod "
              "-MethodName SetTcpipNetbios -Arguments @{TcpipNetbiosOptions=2} | Out-Null");
    // The number is the only part that varies, so the ending is enough once the full text is
    // pinned above.
    EXPECT_TRUE(Catalog::NetbiosScript(0).ends_with("TcpipNetbiosOptions=0} | Out-Null"));
    // WMI takes the option as an unsigned 32-bit number.
    EXPECT_TRUE(Catalog::NetbiosScript(0xFFFFFFFFu).ends_with("TcpipNetbiosOptions=4294967295} | Out-Null"));
}

// ac_setting and NetBIOS values are 32-bit: unsigned values above 2^31 keep
// their bits instead of stopping at the signed maximum.
TEST(CatalogValue32, KeepsTheBitPatternOfA32BitValue) {
    struct Case {
        const char* value;  // JSON of "value", nullptr for none
        std::uint32_t bits;
    };
    // Whole values from -2147483648 to 4294967295 keep their low 32 bits, so -1 and 4294967295
    // give the same result. Fractions are cut and numeric texts are read as numbers. A boolean
    // gives 0 here, while ValueOf turns true into 1.
    const Case cases[] = {
        {"4294967295", 0xFFFFFFFFu},
        {"2147483648", 0x80000000u},
        {"2147483647", 0x7FFFFFFFu},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"\"4294967295\"", 0xFFFFFFFFu},
        {"2.9", 2u},
        {"4294967295.5", 0xFFFFFFFFu},
        {"99999999999", 0xFFFFFFFFu},  // beyond 32 bits: the largest, not wrapped
        {"-99999999999", 0x80000000u},
        {"1e300", 0xFFFFFFFFu},
        {"true", 0u},
        {"\"x\"", 0u},
        {nullptr, 0u},
    };
    for (const Case& c : cases) {
        JsonValue op{{"k", "ac_setting_apply"}};
        // For the nullptr entry the member is left out altogether, which is different from setting
        // it to null.
        if (c.value) op["value"] = JsonValue::parse(c.value);
        EXPECT_EQ(Catalog::Value32(kz::Operation::From(op)), c.bits) << (c.value ? c.value : "(sin valor)");
    }
}

}  // namespace
