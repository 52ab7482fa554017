#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/engine/catalog_operation.h"

namespace kz {

// One entry of the tweak catalog. Built once by the loader and never changed
// afterwards: every caller shares the same objects, operation lists included,
// and only reads them. The operation lists are in typed form, converted when
// the catalog loads.
struct Tweak {
    std::string Id;
    std::string Sec;
    std::string Profile;  // "basic", "medium", "high" or "max" ("high" when the entry has none)
    std::string Title;
    std::string Desc;
    std::string Tip;
    std::vector<std::string> Breaks;  // features that stop working while it is applied
    std::string Restart;              // "reboot", "session" or ""
    OperationList Apply;
    OperationList Revert;
    OperationList Check;
    std::string Risk;  // explicit label of the entry: "Bajo", "Medio", "Riesgoso" or ""
    bool Manual = false;
    bool RestorePoint = false;

    // The label the user sees: the entry's own risk, else "Avanzado" for
    // profile "high" or a section of level "Alto", else "Seguro".
    std::string RiskLevel() const;
};

struct CatalogSection {
    std::string Id;
    std::string Label;
    std::string Icon;
};

struct SectionRiskInfo {
    std::string Level;
    std::string Description;
};

// A catalog document as the loader reads it: its name (used in messages) and
// its text, or nothing when the document is missing.
struct CatalogDocument {
    std::string Name;
    std::optional<std::string> Text;
};

// The one failure of the catalog: a document that is not valid JSON, or an
// element that is neither an object nor null. The shipped documents are
// checked by the tests, so this only reaches a caller when a build embeds a
// broken document. It is the single exception the catalog throws: it leaves
// `Catalog::All` (and whatever calls it: `ById`) on the load that failed; the
// message is Spanish and names the document.
class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads a list of documents once and keeps the result. A failed load keeps
// nothing, so the next call tries again. Safe to call from any thread: one
// lock serialises the load, and once the list exists readers only read.
class CatalogStore {
public:
    using Source = std::function<std::vector<CatalogDocument>()>;
    explicit CatalogStore(Source source);
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // The loaded list, the same object on every call after the first
    // successful one. Throws CatalogError when the load fails.
    const std::vector<Tweak>& Get();

private:
    Source source_;
    std::mutex lock_;
    std::atomic<const std::vector<Tweak>*> list_{nullptr};
    std::unique_ptr<const std::vector<Tweak>> owned_;
};

namespace Catalog {

// The merged catalog: "catalog.json" then "catalog_v18.json", as embedded in
// the executable, loaded on first use. Throws CatalogError when an embedded
// document is broken (see CatalogError); a later call retries the load.
const std::vector<Tweak>& All();

// The first entry with exactly this id (case-sensitive), or null.
const Tweak* ById(std::string_view id);

// The documents' loader itself, on any texts, in order: the first occurrence of
// an id wins, elements without a text id are skipped, a missing document or one
// whose root is not an array adds nothing. Throws CatalogError for a document
// that is not valid JSON or an element that is neither an object nor null.
std::vector<Tweak> LoadFrom(const std::vector<CatalogDocument>& documents);

// The section table in display order; the first row is the virtual section of
// the applied tweaks.
const std::vector<CatalogSection>& Sections();

// The level and description of a section; ("Medio", "Cambia la configuración
// de Windows.") for any id without its own row.
SectionRiskInfo SectionRisk(std::string_view section);

// The title shown in lists, previews, history and reports. A "servicios" entry
// titled with a bare service name reads "<first sentence of its description>
// (<name>)", or "Servicio <name>" when that sentence is empty or too long.
std::string DisplayTitle(const Tweak& tweak);

// Whether applying or reverting the tweak needs administrator rights, judged
// on the texts of its apply and revert operations as they stood in the
// document: a text "HKLM", a kind that begins with "svc" or is "run", or any
// text holding "bcd_", "task_", "_iface", "netbios" or "ac_setting".
bool NeedsAdmin(const Tweak& tweak);

// One Spanish line per operation of the apply list (apply true) or of the
// revert list, groups expanded in place.
std::vector<std::string> Describe(const Tweak& tweak, bool apply);

// Display helpers of Describe: the hive upper-cased, and the Spanish name of a
// service start mode ("delayed-auto" and unknown modes stay as they are).
std::string HiveName(std::string_view hive);
std::string ModeName(std::string_view mode);

}  // namespace Catalog
}  // namespace kz
