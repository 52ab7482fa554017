#pragma once
// Shared by the Updates sources only.
#include "core/online/updates.h"

namespace kz::Updates::detail {

testing::Seams CurrentSeams();
// The test's client, else the process-wide one.
const HttpClient& Client();

}  // namespace kz::Updates::detail
