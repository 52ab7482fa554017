// The DPC tracer on Windows: its properties block read as the system's
// record, and the live kernel trace (which Wine lacks).
#include <windows.h>
// after windows.h
#include <evntrace.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/performance/dpc_tracer.h"
#include "core/platform/elevation.h"
#include "tests/support/wine_detect.h"

namespace {

namespace DT = kz::DpcTracer;

// Copies the bytes out instead of casting the vector's pointer, so the record is a properly
// aligned object of its own. The copy reads a whole record whatever the vector holds, so a caller
// must check the block's size first, as the test below does.
EVENT_TRACE_PROPERTIES Record(const std::vector<std::uint8_t>& block) {
    EVENT_TRACE_PROPERTIES record;
    std::memcpy(&record, block.data(), sizeof record);
    return record;
}

TEST(DpcTracerWindows, ThePropertiesBlockIsTheSystemsRecord) {
    // {9e814aad-3204-11d2-9a82-006008a86939}
    const GUID systemTraceControl = {0x9e814aad, 0x3204, 0x11d2, {0x9a, 0x82, 0x00, 0x60, 0x08, 0xa8, 0x69, 0x39}};
    for (bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "start" : "stop");
        const std::vector<std::uint8_t> block = DT::Properties(starting);
        ASSERT_EQ(block.size(), sizeof(EVENT_TRACE_PROPERTIES) + 512 * sizeof(wchar_t));
        const EVENT_TRACE_PROPERTIES r = Record(block);
        // The size inside the header covers the whole block, not just the record: 120 bytes of
        // record plus 512 wide characters of 2 bytes, 120 + 1024 = 1144.
        EXPECT_EQ(r.Wnode.BufferSize, 1144u);
        EXPECT_TRUE(IsEqualGUID(r.Wnode.Guid, systemTraceControl));
        EXPECT_EQ(r.Wnode.ClientContext, 1u);
        EXPECT_EQ(r.Wnode.Flags, static_cast<ULONG>(WNODE_FLAG_TRACED_GUID));
        // The name area begins right after the fixed record, in the 512 wide characters that the
        // size check above counts.
        EXPECT_EQ(r.LoggerNameOffset, sizeof(EVENT_TRACE_PROPERTIES));
        EXPECT_EQ(r.LogFileNameOffset, 0u);
        // From here on the two blocks differ: a stop block leaves the buffer, mode, timer and flag
        // fields at zero, while a start block fills them in.
        EXPECT_EQ(r.BufferSize, starting ? 64u : 0u);
        EXPECT_EQ(r.MinimumBuffers, starting ? 16u : 0u);
        EXPECT_EQ(r.MaximumBuffers, starting ? 64u : 0u);
        EXPECT_EQ(r.LogFileMode, starting ? static_cast<ULONG>(EVENT_TRACE_REAL_TIME_MODE) : 0u);
        EXPECT_EQ(r.FlushTimer, starting ? 1u : 0u);
        EXPECT_EQ(r.EnableFlags, starting ? static_cast<ULONG>(EVENT_TRACE_FLAG_DPC | EVENT_TRACE_FLAG_INTERRUPT) : 0u);
    }
}

TEST(DpcTracerWindows, ALiveTraceNamesTheDrivers) {
    if (kz::test::UnderWine()) GTEST_SKIP() << "Wine has no kernel event tracing (NT Kernel Logger)";
    const kz::DpcReport r = DT::Run(1);
    // The run comes before this check on purpose: without administrator rights it must still
    // return, with the error that says so, and that is verified before the test skips.
    if (!kz::Elevation::IsAdmin()) {
        EXPECT_EQ(r.Error, DT::kNeedsAdmin);
        GTEST_SKIP() << "the live trace needs administrator rights";
    }
    if (r.Error == DT::kLoggerBusy) GTEST_SKIP() << "another tool holds the kernel logger";
    ASSERT_EQ(r.Error, std::nullopt);
    EXPECT_GT(r.Events, 0);
    EXPECT_FALSE(r.Drivers.empty());
}

}  // namespace
