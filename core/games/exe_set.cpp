/*
 * Keeps a name twice, as first written in an ordered list and folded in a hash set; only the
 * folded form decides whether a name is in.
 */
#include "core/games/exe_set.h"

#include "core/base/case_mapping.h"

namespace kz {

ExeSet::ExeSet(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) Insert(name);
}

std::string ExeSet::Fold(std::string_view name) {
    return CaseMapping::Lower(name, false);
}

bool ExeSet::Insert(std::string_view name) {
    if (!folded_.insert(Fold(name)).second) return false;
    names_.emplace_back(name);
    return true;
}

bool ExeSet::Contains(std::string_view name) const {
    return folded_.count(Fold(name)) > 0;
}

}  // namespace kz
