#pragma once
#include <string_view>

namespace kz {

// The result of one catalog operation or of a whole list. Partial only comes
// from folding several outcomes; a single operation is Ok or Failed.
enum class Outcome { Ok = 0, Partial = 1, Failed = 2 };

// "ok", "partial" or "failed": the word the state document and the log show.
constexpr std::string_view OutcomeName(Outcome o) {
    switch (o) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Partial:
            return "partial";
        case Outcome::Failed:
            return "failed";
    }
    return "failed";
}

}  // namespace kz
