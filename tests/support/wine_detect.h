#pragma once

namespace kz::test {

// True when the test runs under Wine rather than on Windows itself (always
// false on Linux), so a test can skip a feature Wine lacks and say so.
bool UnderWine();

}  // namespace kz::test
