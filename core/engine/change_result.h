#pragma once
#include <string>

#include "core/engine/outcome.h"

namespace kz {

// What one change of one tweak came to, as the pages show it.
struct ChangeResult {
    std::string TweakId;
    std::string Title;  // the tweak's own title, not the display title
    Outcome Status = Outcome::Ok;
    std::string Message;  // Spanish text for the user; "" when all went well

    // Whether the change took, wholly or in part (Ok or Partial).
    bool Changed() const { return Status != Outcome::Failed; }

    bool operator==(const ChangeResult&) const = default;
};

}  // namespace kz
