// The catalog loader and its tables, on small documents written here.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/catalog.h"

namespace kz {
namespace {

// Turns document texts written in the cases into Tweak lists and typed operations, then checks
// what the catalog derives from them. A text goes through Catalog::LoadFrom to a list of Tweak,
// whose Apply and Revert lists feed NeedsAdmin and Describe. Cases about a single rule skip the
// loader, fill a Tweak by hand and take its lists from Ops. The CatalogStore cases cover when
// loading happens: at the first Get, once for all threads, and again after a failure. The ById
// case works on the list behind Catalog::All instead.
JsonValue J(const char* text) {
    return JsonValue::parse(text);
}

// An operation list in the typed form the loader makes.
OperationList Ops(const char* text) {
    // A root that is not an array gives an empty list, and an element that is not an object stays
    // in the list as Malformed. A mistyped case can therefore pass through here without an error.
    return ToOperations(J(text));
}

// Keeps the list's order, so comparing the result checks the merge order as well as which entries
// survived.
std::vector<std::string> Ids(const std::vector<Tweak>& list) {
    std::vector<std::string> ids;
    for (const Tweak& t : list) ids.push_back(t.Id);
    return ids;
}

// The argument order is the merge order, and std::nullopt stands for a document that could not be
// found. The two names matter because load errors quote them.
std::vector<Tweak> Load(std::optional<std::string> first, std::optional<std::string> second) {
    return Catalog::LoadFrom({{"catalog.json", std::move(first)}, {"catalog_v18.json", std::move(second)}});
}

TEST(CatalogLoad, MergesInDocumentOrderAndTheFirstOccurrenceWins) {
    // Null, a numeric id, an empty id and a missing id are skipped without an error. An id alone
    // is enough for an entry, as "b" shows.
    auto list = Load(R"([
        {"id": "a", "title": "Primero"},
        null,
        {"id": 5, "title": "número"},
        {"id": "", "title": "vacío"},
        {"title": "sin id"},
        {"id": "b"},
        {"id": "a", "title": "repetido en el mismo documento"}
    ])",
                     R"([{"id": "c"}, {"id": "a", "title": "del segundo"}, {"id": "A"}])");
    // The second document adds "c" and "A" but not its "a", which the first already supplied. Ids
    // differ by case, so "A" is a new entry.
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"a", "b", "c", "A"}));
    // The ids look the same whichever "a" was kept; only the title shows that it was the first.
    EXPECT_EQ(list[0].Title, "Primero");
}

TEST(CatalogLoad, MissingDocumentsAndNonArrayRootsAddNothing) {
    EXPECT_EQ(Ids(Load(std::nullopt, R"([{"id": "x"}])")), (std::vector<std::string>{"x"}));
    // An object at the root is not taken for a single entry, even with a usable id.
    EXPECT_EQ(Ids(Load(R"({"id": "objeto"})", R"([{"id": "y"}])")), (std::vector<std::string>{"y"}));
    // Text and number roots are valid JSON of the wrong type, so they add nothing and raise no
    // error, unlike the unreadable texts in the next test.
    EXPECT_EQ(Ids(Load(R"("texto")", R"(42)")), (std::vector<std::string>{}));
    EXPECT_TRUE(Load(std::nullopt, std::nullopt).empty());
}

TEST(CatalogLoad, BrokenDocumentsFailTheLoadNamingTheDocument) {
    struct Case {
        const char* what;
        const char* text;
        const char* inMessage;
    };
    // The first three texts are not valid JSON. The other three parse but hold an element that is
    // neither an object nor null. Positions count from 1, so the 7 in [{"id": "a"}, 7] is reported
    // at position 2.
    const Case cases[] = {
        {"trailing comma", R"([{"id": "a"},])", "no es un JSON válido"},
        {"comment", "[ // nota\n {\"id\": \"a\"}]", "no es un JSON válido"},
        {"truncated", R"([{"id": "a")", "no es un JSON válido"},
        {"number element", R"([{"id": "a"}, 7])", "posición 2"},
        {"string element", R"(["a"])", "posición 1"},
        {"array element", R"([[]])", "no es un objeto"},
    };
    for (const Case& c : cases) {
        try {
            // The first document is good on purpose: one broken document must fail the whole load,
            // and the message must name the second one.
            Load(R"([{"id": "ok"}])", std::string(c.text));
            ADD_FAILURE() << c.what << ": the load did not fail";
        } catch (const CatalogError& e) {
            // The exception is caught by hand because EXPECT_THROW would not give access to its
            // message.
            const std::string message = e.what();
            EXPECT_NE(message.find("«catalog_v18.json»"), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find(c.inMessage), std::string::npos) << c.what << ": " << message;
        }
    }
}

TEST(CatalogLoad, MembersOfTheWrongTypeTakeTheirDefaults) {
    // "bare" lacks the optional members and "odd" has them with wrong types. Both go through the
    // same expectations, so a wrong type must act exactly like a missing member.
    auto list = Load(R"([
        {"id": "bare"},
        {"id": "odd", "sec": 3, "profile": true, "title": ["x"], "desc": null, "tip": 1, "restart": {},
         "breaks": "Bluetooth", "apply": {"k": "run"}, "revert": "x", "check": 0,
         "risk": 2, "manual": "true", "restore_point": 1}
    ])",
                     std::nullopt);
    // The loop would pass without checking anything on an empty list, so the size is settled
    // first.
    ASSERT_EQ(list.size(), 2u);
    for (const Tweak& t : list) {
        // Adds the entry's id to any failure inside the loop, since both entries share the same
        // lines.
        SCOPED_TRACE(t.Id);
        EXPECT_EQ(t.Sec, "");
        // This default comes from the loader. A Tweak made directly has an empty profile, which
        // changes its risk level.
        EXPECT_EQ(t.Profile, "high");
        EXPECT_EQ(t.Title, "");
        EXPECT_EQ(t.Desc, "");
        EXPECT_EQ(t.Tip, "");
        EXPECT_EQ(t.Restart, "");
        // A lone text is not wrapped into a list of one: "Bluetooth" is dropped.
        EXPECT_TRUE(t.Breaks.empty());
        EXPECT_TRUE(t.Apply.empty());
        EXPECT_TRUE(t.Revert.empty());
        EXPECT_TRUE(t.Check.empty());
        EXPECT_EQ(t.Risk, "");
        // Only a JSON true sets these flags; the text "true" and the number 1 leave them false.
        EXPECT_FALSE(t.Manual);
        EXPECT_FALSE(t.RestorePoint);
        // No profile means "high", and so "Avanzado" without an explicit risk.
        EXPECT_EQ(t.RiskLevel(), "Avanzado");
    }
}

TEST(CatalogLoad, ReadsEveryMember) {
    // The first document is missing, so the entry also shows that the second can supply a complete
    // tweak by itself. The null in "breaks" is dropped together with the empty text, while 7 stays
    // as "7".
    auto list = Load(std::nullopt, R"([{
        "id": "k_x", "sec": "kernel", "profile": "max", "title": "Título", "desc": "Qué cambia.",
        "tip": "Consejo", "breaks": ["Uno", "", 7, null, "Dos"], "restart": "reboot",
        "apply": [{"k": "bcd_apply", "tid": "k_x", "key": "disabledynamictick", "value": "yes"}],
        "revert": [{"k": "bcd_revert", "tid": "k_x", "key": "disabledynamictick"}],
        "check": [{"k": "bcd_check", "key": "disabledynamictick", "value": "yes"}],
        "risk": "Riesgoso", "manual": true, "restore_point": true}])");
    ASSERT_EQ(list.size(), 1u);
    const Tweak& t = list[0];
    EXPECT_EQ(t.Sec, "kernel");
    EXPECT_EQ(t.Profile, "max");
    EXPECT_EQ(t.Title, "Título");
    EXPECT_EQ(t.Desc, "Qué cambia.");
    EXPECT_EQ(t.Tip, "Consejo");
    // Empty texts are dropped; other values are kept in their text form.
    EXPECT_EQ(t.Breaks, (std::vector<std::string>{"Uno", "7", "Dos"}));
    EXPECT_EQ(t.Restart, "reboot");
    // The operation lists come in typed form.
    ASSERT_EQ(t.Apply.size(), 1u);
    EXPECT_EQ(t.Apply[0].Kind, kz::OpKind::BcdApply);
    // The original spelling is kept beside the typed kind, so a kind that is not recognised can
    // still be named, as Describe does with "otra_cosa".
    EXPECT_EQ(t.Apply[0].KindText, "bcd_apply");
    EXPECT_EQ(t.Apply[0].Tid, "k_x");
    EXPECT_EQ(t.Apply[0].Key, "disabledynamictick");
    EXPECT_EQ(t.Apply[0].Value, JsonValue("yes"));
    ASSERT_EQ(t.Revert.size(), 1u);
    EXPECT_EQ(t.Revert[0].Kind, kz::OpKind::BcdRevert);
    // An absent "value" leaves the optional empty, which is not the same as a null. Describe
    // writes nothing for the first and "null" for the second.
    EXPECT_FALSE(t.Revert[0].Value.has_value());
    ASSERT_EQ(t.Check.size(), 1u);
    EXPECT_EQ(t.Check[0].Kind, kz::OpKind::BcdCheck);
    EXPECT_EQ(t.Risk, "Riesgoso");
    EXPECT_TRUE(t.Manual);
    EXPECT_TRUE(t.RestorePoint);
}

// The kinds are read once, exactly (case-sensitive), into their own values;
// a null element reads as a missing "k", anything else that is not an object
// is malformed (and fails its change when run).
TEST(CatalogLoad, OperationsAreTypedOnce) {
    // This list is kept by hand. A kind added to the parser is not covered until its text is added
    // here too.
    const char* const kinds[] = {"reg_set",
                                 "reg_del",
                                 "reg_set_iface",
                                 "reg_del_iface",
                                 "svc",
                                 "run",
                                 "group",
                                 "netbios",
                                 "task_disable",
                                 "task_enable",
                                 "saved_dword_apply",
                                 "saved_dword_revert",
                                 "saved_sz_apply",
                                 "saved_sz_revert",
                                 "svc_saved_apply",
                                 "svc_saved_revert",
                                 "ac_setting_apply",
                                 "ac_setting_revert",
                                 "dx_token_apply",
                                 "dx_token_revert",
                                 "bcd_apply",
                                 "bcd_revert",
                                 "const",
                                 "reg_eq",
                                 "reg_eq_iface",
                                 "bcd_check",
                                 "task_disabled",
                                 "dx_token_check",
                                 "ac_setting_check"};
    std::set<OpKind> seen;
    for (const char* k : kinds) {
        const OpKind kind = ParseOpKind(k);
        EXPECT_NE(kind, OpKind::Unknown) << k;
        // insert reports false when the kind is already in the set, so two texts that map to one
        // kind fail here.
        EXPECT_TRUE(seen.insert(kind).second) << k;
    }
    EXPECT_EQ(ParseOpKind("REG_SET"), OpKind::Unknown);
    EXPECT_EQ(ParseOpKind(""), OpKind::Unknown);

    const OperationList ops = Ops(R"([
        {"k": "group", "ops": [{"k": "reg_set", "hive": "hkcu", "path": "P", "name": 5, "value": [1, "a"]}, [1]]},
        {"k": "group", "ops": {"k": "reg_set"}},
        null, [1, 2], "reg_set", {"k": 3}
    ])");
    // The sizes are asserted before the indexed reads below, which would otherwise run past the
    // end of the list.
    ASSERT_EQ(ops.size(), 6u);
    ASSERT_EQ(ops[0].Ops.size(), 2u);
    EXPECT_EQ(ops[0].Ops[0].Kind, OpKind::RegSet);
    // The hive is recognised in any case, but HiveText keeps "hkcu" as written. NeedsAdmin depends
    // on that spelling: it does not react to a lower-case "hklm".
    EXPECT_EQ(ops[0].Ops[0].HiveKey, Hive::CurrentUser);
    EXPECT_EQ(ops[0].Ops[0].HiveText, "hkcu");
    EXPECT_EQ(ops[0].Ops[0].Name, "");  // not a text
    // The value stays as the JSON it was, number and text mixed; turning it into registry form is
    // left to Catalog::ValueOf.
    EXPECT_EQ(ops[0].Ops[0].Value, J(R"([1, "a"])"));
    // A malformed element keeps its place in the group instead of being dropped, so running the
    // group can still report it.
    EXPECT_EQ(ops[0].Ops[1].Kind, OpKind::Malformed);
    EXPECT_TRUE(ops[1].Ops.empty());
    EXPECT_EQ(ops[2].Kind, OpKind::Unknown);
    EXPECT_EQ(ops[3].Kind, OpKind::Malformed);
    EXPECT_EQ(ops[4].Kind, OpKind::Malformed);
    // A "k" that is not a text counts as missing: the operation is Unknown with an empty KindText,
    // not Malformed, because the element itself is an object.
    EXPECT_EQ(ops[5].Kind, OpKind::Unknown);
    EXPECT_EQ(ops[5].KindText, "");
    // One operation without its surrounding array is not accepted as a list of one.
    EXPECT_TRUE(ToOperations(J(R"({"k": "reg_set"})")).empty());
}

TEST(CatalogLoad, ATweakMadeWithoutTheLoaderIsEmpty) {
    // Without the loader's "high" default the profile is empty, so the risk reads "Seguro", where
    // a loaded entry with only an id reads "Avanzado". Cases that fill a Tweak by hand must set
    // each member they rely on.
    Tweak t;
    EXPECT_EQ(t.Profile, "");
    EXPECT_TRUE(t.Apply.empty());
    EXPECT_TRUE(t.Revert.empty());
    EXPECT_TRUE(t.Check.empty());
    EXPECT_EQ(t.RiskLevel(), "Seguro");
    EXPECT_TRUE(Catalog::Describe(t, true).empty());
    EXPECT_FALSE(Catalog::NeedsAdmin(t));
}

TEST(CatalogStore, AFailedLoadKeepsNothingAndTheNextCallRetries) {
    int calls = 0;
    CatalogStore store([&] {
        ++calls;
        std::vector<CatalogDocument> docs{{"catalog.json", R"([{"id": "a"}])"}};
        // Only the first call adds a truncated second document. The good first document must not
        // survive that load, and the second call gets a set that loads.
        if (calls == 1) docs.push_back({"catalog_v18.json", "[{"});
        return docs;
    });
    EXPECT_THROW(store.Get(), CatalogError);
    const std::vector<Tweak>& first = store.Get();
    // A single "a" shows that the failed attempt left nothing behind for the retry to merge with.
    EXPECT_EQ(Ids(first), (std::vector<std::string>{"a"}));
    // Later calls return the very same list and never load again.
    EXPECT_EQ(&store.Get(), &first);
    // One call failed and one succeeded; the third Get did not run the loader.
    EXPECT_EQ(calls, 2);
}

TEST(CatalogStore, ConcurrentFirstCallsLoadOnceAndShareTheList) {
    // If the store ever let two threads load at once, a plain int would be a data race and the
    // count could not be trusted.
    std::atomic<int> calls{0};
    CatalogStore store([&] {
        ++calls;
        // Holds the first load open for 20 ms so that the other threads can arrive while it is
        // running. Without the wait they might all come after it had finished and prove nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::vector<CatalogDocument>{{"catalog.json", R"([{"id": "a"}, {"id": "b"}])"}};
    });
    // The vector has its full size before the threads start, so nothing reallocates and each
    // thread writes only its own element without a lock.
    std::vector<const std::vector<Tweak>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run; the vector
    // and the store outlive them and are captured by reference.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &store.Get(); });
    // Joining first makes every thread's write to its element complete and visible before the
    // reads below.
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), 1);
    // Equal pointers mean the threads share one list. Since seen[0] is the reference, the
    // dereference below also relies on that thread having stored its result.
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->size(), 2u);
}

TEST(CatalogById, IsExactAndCaseSensitive) {
    EXPECT_EQ(Catalog::ById(""), nullptr);
    EXPECT_EQ(Catalog::ById("no_existe_este_ajuste"), nullptr);
    const auto& all = Catalog::All();
    // All must return the same object on each call, or the pointers that ById gives could not be
    // compared with elements of this list.
    EXPECT_EQ(&Catalog::All(), &all);
    std::set<std::string> ids;
    for (const Tweak& t : all) ids.insert(t.Id);
    for (const Tweak& t : all) {
        // The address is compared, not just the id, so a duplicate id would fail here: the later
        // entry would get a pointer to the earlier one.
        EXPECT_EQ(Catalog::ById(t.Id), &t) << t.Id;
        std::string upper = t.Id;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold for bytes above 127.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // An upper-case form that is itself an id is a legitimate hit and is skipped. That
        // includes ids without lower-case letters, whose upper-case form is the id unchanged.
        if (!ids.count(upper)) {
            EXPECT_EQ(Catalog::ById(upper), nullptr) << upper;
        }
    }
}

TEST(CatalogTables, SectionsInDisplayOrder) {
    // Each row is id, label and icon. Rows are compared by position, so adding or moving a section
    // means changing the same place here.
    const std::vector<std::vector<std::string>> expected = {
        {"applied", "Mis ajustes", "list-checks"},
        {"sistema", "Básico", "sliders-horizontal"},
        {"rendimiento", "Rendimiento", "zap"},
        {"cpu", "CPU y energía", "cpu"},
        {"latencia", "Latencia y red", "wifi"},
        {"input", "Input lag", "mouse-pointer"},
        {"kernel", "Kernel y timer", "timer"},
        {"almacenamiento", "Almacenamiento", "hard-drive"},
        {"servicios", "Servicios", "server-cog"},
        {"tareas", "Tareas programadas", "calendar-clock"},
        {"privacidad", "Privacidad y telemetría", "shield-check"},
        {"seguridad", "Seguridad", "lock"},
        {"personalizacion", "Personalización", "app-window"},
        {"registro", "Registro", "wrench"},
        {"riesgo", "Experimental (riesgo)", "triangle-alert"},
    };
    const auto& sections = Catalog::Sections();
    // A shorter list would make the indexed loop read past its end, so a size mismatch stops the
    // test.
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sections[i].Id, expected[i][0]);
        EXPECT_EQ(sections[i].Label, expected[i][1]);
        EXPECT_EQ(sections[i].Icon, expected[i][2]);
    }
}

TEST(CatalogTables, SectionRisk) {
    // Each row is section id, level and description. The last three share one fallback: "applied"
    // has no text of its own, "" is no section, and "Servicios" misses "servicios" because ids
    // compare exactly.
    const std::vector<std::vector<std::string>> rows = {
        {"sistema", "Bajo", "Cambia opciones de Windows del registro."},
        {"rendimiento", "Medio", "Cambia opciones de rendimiento y energía del equipo."},
        {"latencia", "Medio", "Cambia la configuración de red y temporizadores del sistema."},
        {"cpu", "Medio", "Cambia cómo Windows reparte el procesador."},
        {"registro", "Medio", "Modifica valores del registro del equipo."},
        {"servicios", "Alto", "Desactiva servicios de Windows; algunas funciones podrían dejar de estar disponibles."},
        {"privacidad", "Bajo", "Reduce el envío de datos de diagnóstico a Microsoft."},
        {"personalizacion", "Bajo", "Cambia la apariencia de Windows y del Explorador."},
        {"seguridad", "Bajo", "Refuerza opciones de seguridad de Windows."},
        {"input", "Medio", "Cambia cómo Windows procesa el ratón y el teclado."},
        {"kernel", "Alto", "Cambia temporizadores e interrupciones del kernel; requiere reiniciar Windows."},
        {"almacenamiento", "Medio", "Cambia el controlador o el mantenimiento de los discos."},
        {"tareas", "Bajo", "Desactiva tareas programadas de Windows; se reactivan con el mismo interruptor."},
        {"riesgo", "Alto", "Reduce protecciones de seguridad de Windows. Solo manual, con punto de restauración."},
        {"applied", "Medio", "Cambia la configuración de Windows."},
        {"", "Medio", "Cambia la configuración de Windows."},
        {"Servicios", "Medio", "Cambia la configuración de Windows."},
    };
    for (const auto& r : rows) {
        SectionRiskInfo info = Catalog::SectionRisk(r[0]);
        EXPECT_EQ(info.Level, r[1]) << r[0];
        EXPECT_EQ(info.Description, r[2]) << r[0];
    }
}

TEST(CatalogTables, RiskLevel) {
    struct Case {
        const char* sec;
        const char* profile;
        const char* risk;
        const char* expected;
    };
    // An explicit risk wins over everything, so kernel with "high" and "Medio" reads "Medio".
    // Without one, the profile "high" or one of the sections servicios, kernel and riesgo gives
    // "Avanzado", and the other rows give "Seguro". The profile compares exactly: "High" raises
    // nothing.
    const Case cases[] = {
        {"riesgo", "max", "Riesgoso", "Riesgoso"},
        {"kernel", "high", "Medio", "Medio"},
        {"latencia", "basic", "", "Seguro"},
        {"servicios", "basic", "", "Avanzado"},
        {"cpu", "high", "", "Avanzado"},
        {"kernel", "medium", "", "Avanzado"},
        // Only "high" raises the label: "max" without a risk reads by its section.
        {"input", "max", "", "Seguro"},
        {"riesgo", "max", "", "Avanzado"},
        {"sistema", "High", "", "Seguro"},
        {"", "medium", "", "Seguro"},
    };
    for (const Case& c : cases) {
        // A new Tweak for each row keeps a risk set by one row from deciding the next.
        Tweak t;
        t.Sec = c.sec;
        t.Profile = c.profile;
        t.Risk = c.risk;
        EXPECT_EQ(t.RiskLevel(), c.expected) << c.sec << " " << c.profile << " " << c.risk;
    }
}

TEST(CatalogDisplayTitle, ServiceEntriesTitledWithABareNameGetTheLongTitle) {
    // 48 characters is the longest name the long title accepts. The cases try exactly 48 and then
    // 49 by adding a "b".
    const std::string a48(48, 'a');
    // 47 ASCII letters and one "í": 49 bytes, but 48 characters as shown.
    const std::string accented48 = std::string(47, 'a') + "í";
    struct Case {
        std::string sec, title, desc, expected;
    };
    // In "servicios", a bare-name title is joined to the description's text before its first
    // period, trimmed of blanks. If that text is empty or longer than 48 characters, the result is
    // "Servicio" and the title. An empty description leaves the title alone, as do a title with
    // spaces and any other section.
    const Case cases[] = {
        {"servicios", "WSearch", "Windows Search. Indexa los archivos.", "Windows Search (WSearch)"},
        {"servicios", "WSearch", "Windows Search", "Windows Search (WSearch)"},
        {"servicios", "WSearch", "  Windows Search  . Indexa", "Windows Search (WSearch)"},
        {"servicios", "NvTelemetryContainer", "Telemetría de NVIDIA. Envía datos.",
         "Telemetría de NVIDIA (NvTelemetryContainer)"},
        {"servicios", "X", a48 + ". Más.", a48 + " (X)"},
        {"servicios", "X", a48 + "b. Más.", "Servicio X"},
        {"servicios", "X", accented48 + ".", accented48 + " (X)"},
        {"servicios", "X", ". Empieza por punto.", "Servicio X"},
        {"servicios", "X", "   . Solo blancos.", "Servicio X"},
        {"servicios", "X", "", "X"},
        {"servicios", "Servicio de fax", "Fax. Envía faxes.", "Servicio de fax"},
        {"privacidad", "WSearch", "Windows Search.", "WSearch"},
        {"", "Titulo", "Algo.", "Titulo"},
    };
    for (const Case& c : cases) {
        Tweak t;
        t.Sec = c.sec;
        t.Title = c.title;
        t.Desc = c.desc;
        // The failure text shows all three inputs, since several rows share the title "X" or
        // "WSearch" and differ only in the description.
        EXPECT_EQ(Catalog::DisplayTitle(t), c.expected) << c.sec << " / " << c.title << " / " << c.desc;
    }
}

TEST(CatalogNeedsAdmin, ReadsTheCompactTextOfApplyAndRevert) {
    struct Case {
        const char* what;
        const char* apply;
        const char* revert;
        const char* check;
        bool expected;
    };
    // The answer comes from searching text, so near misses matter. HKLM counts as a hive but not
    // inside a path, and "running" is not "run". "my_iface" does count although it is only a value
    // name, while "Task_x" and "hklm" do not because case matters.
    const Case cases[] = {
        {"HKLM hive", R"([{"k":"reg_set","hive":"HKLM","path":"X","name":"n","type":"DWORD","value":1}])", "[]", "[]",
         true},
        {"HKLM only in the revert", "[]", R"([{"k":"reg_del","hive":"HKLM","path":"X","name":"n"}])", "[]", true},
        {"HKLM inside a path",
         R"([{"k":"reg_set","hive":"HKCU","path":"HKLM\\X","name":"n","type":"DWORD","value":1}])", "[]", "[]", false},
        {"HKLM only in the check", R"([{"k":"reg_set","hive":"HKCU","path":"X","name":"n","type":"DWORD","value":1}])",
         "[]", R"([{"k":"reg_eq","hive":"HKLM","path":"X","name":"n","value":1}])", false},
        {"HKU", R"([{"k":"reg_set","hive":"HKU","path":".DEFAULT\\X","name":"n","type":"SZ","value":"2"}])", "[]", "[]",
         false},
        {"svc", R"([{"k":"svc","name":"PcaSvc","mode":"disabled"}])", "[]", "[]", true},
        {"svc_saved_revert", "[]", R"([{"k":"svc_saved_revert","tid":"t","name":"WerSvc"}])", "[]", true},
        {"run", R"([{"k":"run","cmd":"powercfg /list"}])", "[]", "[]", true},
        {"a kind that only starts with run", R"([{"k":"running"}])", "[]", "[]", false},
        {"bcd", R"([{"k":"bcd_apply","tid":"t","key":"x","value":"yes"}])", "[]", "[]", true},
        {"task", "[]", R"([{"k":"task_enable","task":"\\X"}])", "[]", true},
        {"iface", R"([{"k":"reg_set_iface","name":"TCPNoDelay","type":"DWORD","value":1}])", "[]", "[]", true},
        {"netbios", R"([{"k":"netbios","value":2}])", "[]", "[]", true},
        {"ac_setting", R"([{"k":"ac_setting_apply","tid":"t","subgroup":"a","setting":"b","value":0}])", "[]", "[]",
         true},
        {"inside a group",
         R"([{"k":"group","ops":[{"k":"reg_set","hive":"HKLM","path":"X","name":"n","type":"DWORD","value":1}]}])",
         "[]", "[]", true},
        {"DirectX", R"([{"k":"dx_token_apply","token":"A=1;","key":"A"}])", R"([{"k":"dx_token_revert","key":"A"}])",
         "[]", false},
        {"HKCU",
         R"([{"k":"reg_set","hive":"HKCU","path":"Control Panel\\Desktop","name":"MenuShowDelay","type":"SZ","value":"0"}])",
         R"([{"k":"reg_set","hive":"HKCU","path":"Control Panel\\Desktop","name":"MenuShowDelay","type":"SZ","value":"400"}])",
         "[]", false},
        {"the needle case-sensitive",
         R"([{"k":"reg_set","hive":"hklm","path":"X","name":"Task_x","type":"DWORD","value":1}])", "[]", "[]", false},
        {"a needle anywhere in the text",
         R"([{"k":"reg_set","hive":"HKCU","path":"X","name":"my_iface","type":"DWORD","value":1}])", "[]", "[]", true},
    };
    for (const Case& c : cases) {
        Tweak t;
        t.Apply = Ops(c.apply);
        t.Revert = Ops(c.revert);
        // The check list is filled in so that the HKLM check row can show it has no influence:
        // reading a value there does not ask for elevation.
        t.Check = Ops(c.check);
        EXPECT_EQ(Catalog::NeedsAdmin(t), c.expected) << c.what;
    }
}

TEST(CatalogDescribe, OneLinePerOperationWithGroupsExpanded) {
    Tweak t;
    // The group is replaced in place by its two operations and gets no line of its own, so these
    // 19 entries give 20 lines. An unknown kind is shown by its own text, and an entry without "k"
    // gives an empty line instead of disappearing.
    t.Apply = Ops(R"([
        {"k": "run", "cmd": "powercfg /list"},
        {"k": "svc", "name": "PcaSvc", "mode": "disabled"},
        {"k": "svc", "name": "A", "mode": "demand"},
        {"k": "svc", "name": "A", "mode": "manual"},
        {"k": "svc", "name": "A", "mode": "auto"},
        {"k": "svc", "name": "A", "mode": "delayed-auto"},
        {"k": "svc_saved_apply", "tid": "t", "name": "WerSvc", "mode": "disabled"},
        {"k": "group", "ops": [
            {"k": "reg_set", "hive": "hkcu", "path": "Control Panel\\Desktop", "name": "MenuShowDelay", "type": "SZ", "value": "0"},
            {"k": "saved_dword_apply", "tid": "t", "hive": "HKLM", "path": "SYSTEM\\X", "name": "N", "value": 4294967295}
        ]},
        {"k": "saved_sz_apply", "tid": "t", "hive": "HKLM", "path": "P", "name": "S", "value": "txt"},
        {"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1},
        {"k": "netbios", "value": 2},
        {"k": "netbios", "value": 0},
        {"k": "bcd_apply", "tid": "t", "key": "disabledynamictick", "value": "yes"},
        {"k": "task_disable", "task": "\\Microsoft\\Windows\\X"},
        {"k": "dx_token_apply", "token": "SwapEffectUpgradeEnable=1;", "key": "SwapEffectUpgradeEnable"},
        {"k": "ac_setting_apply", "tid": "t", "subgroup": "s", "setting": "ee12", "value": 0},
        {"k": "reg_set", "hive": "HKLM", "path": "P", "name": "Absent"},
        {"k": "otra_cosa", "x": 1},
        {"sin": "k"}
    ])");
    // The empty group at the end adds no line, so ten entries give nine. saved_dword_revert
    // carries a value of 1 that must not appear in its line, because what comes back is the
    // original value.
    t.Revert = Ops(R"([
        {"k": "svc_saved_revert", "tid": "t", "name": "WerSvc"},
        {"k": "reg_del", "hive": "HKLM", "path": "SOFTWARE\\Policies\\X", "name": "OptIn"},
        {"k": "saved_dword_revert", "tid": "t", "hive": "HKLM", "path": "SYSTEM\\X", "name": "N", "value": 1},
        {"k": "saved_sz_revert", "tid": "t", "hive": "HKCU", "path": "P", "name": "S"},
        {"k": "reg_del_iface", "name": "TCPNoDelay"},
        {"k": "bcd_revert", "tid": "t", "key": "disabledynamictick"},
        {"k": "task_enable", "task": "\\Microsoft\\Windows\\X"},
        {"k": "dx_token_revert", "key": "SwapEffectUpgradeEnable"},
        {"k": "ac_setting_revert", "tid": "t", "subgroup": "s", "setting": "ee12"},
        {"k": "group", "ops": []}
    ])");
    // The order of the lines is part of the expectation. "hkcu" is shown in capitals, "demand" and
    // "manual" read alike, and "delayed-auto" passes through untranslated. A reg_set without a
    // value ends right after the equals sign.
    EXPECT_EQ(Catalog::Describe(t, true), (std::vector<std::string>{
                                              "Comando: powercfg /list",
                                              "Servicio PcaSvc: inicio deshabilitado",
                                              "Servicio A: inicio manual",
                                              "Servicio A: inicio manual",
                                              "Servicio A: inicio automático",
                                              "Servicio A: inicio delayed-auto",
                                              "Servicio WerSvc: inicio deshabilitado (se guarda el original)",
                                              "Registro: HKCU\\Control Panel\\Desktop → «MenuShowDelay» = 0",
                                              "Registro: HKLM\\SYSTEM\\X → «N» = 4294967295",
                                              "Registro: HKLM\\P → «S» = txt",
                                              "Registro de cada adaptador de red: «TCPNoDelay» = 1",
                                              "Adaptadores de red: NetBIOS = desactivado",
                                              "Adaptadores de red: NetBIOS = predeterminado",
                                              "Arranque de Windows (bcdedit): disabledynamictick = yes",
                                              "Tarea programada: desactivar \\Microsoft\\Windows\\X",
                                              "Configuración de DirectX: añadir SwapEffectUpgradeEnable=1;",
                                              "Plan de energía (enchufado): opción ee12 = 0",
                                              "Registro: HKLM\\P → «Absent» = ",
                                              "otra_cosa",
                                              "",
                                          }));
    // The false argument selects the Revert list of the same Tweak, so nothing from Apply may show
    // up here.
    EXPECT_EQ(Catalog::Describe(t, false),
              (std::vector<std::string>{
                  "Servicio WerSvc: volver a su inicio original",
                  "Registro: quitar «OptIn» de HKLM\\SOFTWARE\\Policies\\X",
                  "Registro: devolver «N» a su valor original (HKLM\\SYSTEM\\X)",
                  "Registro: devolver «S» a su valor original (HKCU\\P)",
                  "Registro de cada adaptador de red: quitar «TCPNoDelay»",
                  "Arranque de Windows (bcdedit): devolver disabledynamictick a su valor original",
                  "Tarea programada: activar \\Microsoft\\Windows\\X",
                  "Configuración de DirectX: quitar la opción añadida",
                  "Plan de energía: devolver la opción ee12 a su valor original",
              }));
}

TEST(CatalogDescribe, ValuesInTheirTextForm) {
    Tweak t;
    // These are display forms, not the registry forms of ValueOf: true stays "true" where ValueOf
    // gives 1, a list is shown as compact JSON, and null is written out.
    t.Apply = Ops(R"([
        {"k": "reg_set_iface", "name": "A", "value": true},
        {"k": "reg_set_iface", "name": "B", "value": ["x", "y"]},
        {"k": "reg_set_iface", "name": "C", "value": null},
        {"k": "netbios", "value": "2"},
        {"k": "netbios"},
        {"k": "bcd_apply", "key": "k", "value": 3},
        "no es un objeto"
    ])");
    // NetBIOS accepts the text "2" like the number 2 and treats a missing value like 0. The bcd
    // line shows only a text, so the number 3 leaves it blank. The malformed last element gives an
    // empty line here, whereas running it would throw.
    EXPECT_EQ(Catalog::Describe(t, true), (std::vector<std::string>{
                                              "Registro de cada adaptador de red: «A» = true",
                                              "Registro de cada adaptador de red: «B» = [\"x\",\"y\"]",
                                              "Registro de cada adaptador de red: «C» = null",
                                              "Adaptadores de red: NetBIOS = desactivado",
                                              "Adaptadores de red: NetBIOS = predeterminado",
                                              "Arranque de Windows (bcdedit): k = ",
                                              "",
                                          }));
}

TEST(CatalogDescribe, HiveAndModeNames) {
    // Hive names are shown in capitals whatever the case of the input, and an empty one stays
    // empty.
    EXPECT_EQ(Catalog::HiveName("hklm"), "HKLM");
    EXPECT_EQ(Catalog::HiveName("Hkcu"), "HKCU");
    EXPECT_EQ(Catalog::HiveName(""), "");
    EXPECT_EQ(Catalog::ModeName("disabled"), "deshabilitado");
    EXPECT_EQ(Catalog::ModeName("demand"), "manual");
    EXPECT_EQ(Catalog::ModeName("manual"), "manual");
    EXPECT_EQ(Catalog::ModeName("auto"), "automático");
    EXPECT_EQ(Catalog::ModeName("delayed-auto"), "delayed-auto");
    // Modes match exactly, unlike hives: "Disabled" is not recognised and comes back unchanged, as
    // "delayed-auto" does.
    EXPECT_EQ(Catalog::ModeName("Disabled"), "Disabled");
    EXPECT_EQ(Catalog::ModeName(""), "");
}

}  // namespace
}  // namespace kz
