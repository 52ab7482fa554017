#pragma once
// A set of executable names compared ordinally ignoring letter case, in the
// order the names were first added.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kz {

class ExeSet {
public:
    ExeSet() = default;
    ExeSet(std::initializer_list<std::string_view> names);

    // False when the name was already in (in any letter case).
    bool Insert(std::string_view name);
    bool Contains(std::string_view name) const;
    std::size_t Size() const { return names_.size(); }
    bool Empty() const { return names_.empty(); }
    // The names as first added.
    const std::vector<std::string>& Names() const { return names_; }

    // The form the comparison uses (invariant lower case).
    static std::string Fold(std::string_view name);

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> folded_;
};

}  // namespace kz
