// The DPC tracer's portable parts: the event filter and decoding, the
// per-routine figures, attribution to drivers, rounding and order, the
// level, the descriptions and the session-properties block.
#include <gtest/gtest.h>

#include "core/performance/dpc_tracer.h"
#include "tests/support/kernel_trace_fixture.h"

namespace {

namespace DT = kz::DpcTracer;
using kz::DpcReport;
using kz::DriverLatency;
using kz::test::ParseTraceFixture;
using kz::test::TraceFixture;

// Replays a fixture's events into a fresh collector, as a trace would.
struct Replayed {
    // The collector is initialised before the body runs, so the sink can point at it; the sink
    // itself is local and gone once the events are delivered.
    explicit Replayed(const TraceFixture& fixture) : collector(fixture.Frequency) {
        const kz::KernelTrace::Sink sink{&DT::OnEvent, &collector};
        for (const auto& e : fixture.Events) kz::test::Deliver(e, sink);
    }
    DT::Collector collector;
};

// Gives a readable row for failure messages. It is unrelated to DT::Describe, which turns a
// driver's file name into a text.
std::string Describe(const DriverLatency& r) {
    return kz::ToString(r);
}

TEST(DpcTracerEvents, KeepsOnlyTheProvidersDpcAndIsrEventsWithinOneSecond) {
    // 10 MHz: a tick is 0.1 µs, so 10,000,000 ticks are exactly 1 s.
    struct Case {
        // After the event type comes the end timestamp, then the payload: the start time and the
        // routine's address, 8 bytes each. Hence 16 bytes are the least that can be decoded, and
        // the 15-byte case is dropped.
        const char* event;
        // Types 66 to 69 are kept, with 65 and 70 testing both edges. The longest duration kept is
        // 10001000 - 1000 = 10,000,000 ticks; one tick more is refused.
        bool kept;
    } cases[] = {
        {"event perfinfo 66 2000 u64:1000 u64:0x5000", true},
        {"event perfinfo 67 2000 u64:1000 u64:0x5000", true},
        {"event perfinfo 68 2000 u64:1000 u64:0x5000", true},
        {"event perfinfo 69 2000 u64:1000 u64:0x5000", true},
        {"event perfinfo 65 2000 u64:1000 u64:0x5000", false},
        {"event perfinfo 70 2000 u64:1000 u64:0x5000", false},
        {"event 9e814aad-3204-11d2-9a82-006008a86939 68 2000 u64:1000 u64:0x5000", false},
        {"event perfinfo 68 2000 u64:1000 hex:00500000000000", false},  // 15 bytes
        {"event perfinfo 68 2000", false},                              // no user data
        {"event perfinfo 68 2000 u64:1000 u64:0x5000 u64:7", true},     // longer payloads are fine
        {"event perfinfo 68 999 u64:1000 u64:0x5000", false},           // ends before it starts
        {"event perfinfo 68 1000 u64:1000 u64:0x5000", true},           // 0 µs
        {"event perfinfo 68 10001000 u64:1000 u64:0x5000", true},       // exactly 1,000,000 µs
        {"event perfinfo 68 10001001 u64:1000 u64:0x5000", false},      // 1,000,000.1 µs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Replayed r(ParseTraceFixture(c.event));
        EXPECT_EQ(r.collector.Events(), c.kept ? 1 : 0);
        const auto routines = r.collector.Routines();
        // Asserted rather than expected, because the checks below index the first routine.
        ASSERT_EQ(routines.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(routines[0].first, 0x5000u);
            // The sum covers both kinds: type 67 is counted as an ISR and the other kept types as
            // DPCs, so one event adds 1 to one of them.
            EXPECT_EQ(routines[0].second.DpcCount + routines[0].second.IsrCount, 1);
        }
    }
}

TEST(DpcTracerEvents, IsrsAndDpcsFillOnlyTheirOwnFields) {
    Replayed r(ParseTraceFixture(R"(
        frequency 1000000                             # 1 tick = 1 µs
        event perfinfo 67 110 u64:100 u64:0xa000      # ISR 10 µs
        event perfinfo 67 230 u64:200 u64:0xa000      # ISR 30 µs
        event perfinfo 66 340 u64:300 u64:0xb000      # threaded DPC 40 µs
        event perfinfo 68 405 u64:400 u64:0xb000      # DPC 5 µs
        event perfinfo 69 560 u64:500 u64:0xb000      # timer DPC 60 µs
    )"));
    EXPECT_EQ(r.collector.Events(), 5);
    // The indexes below rely on 0xa000 coming before 0xb000, which here is both the order of the
    // addresses and the order of arrival.
    const auto routines = r.collector.Routines();
    ASSERT_EQ(routines.size(), 2u);
    const DT::Figures& isr = routines[0].second;
    EXPECT_EQ(routines[0].first, 0xa000u);
    EXPECT_EQ(isr.IsrCount, 2);
    // The two interrupts last 110 - 100 = 10 and 230 - 200 = 30 µs, so the total is 40 and the
    // maximum 30.
    EXPECT_DOUBLE_EQ(isr.IsrTotalUs, 40);
    EXPECT_DOUBLE_EQ(isr.IsrMaxUs, 30);
    EXPECT_EQ(isr.DpcCount, 0);
    EXPECT_DOUBLE_EQ(isr.DpcTotalUs, 0);
    EXPECT_DOUBLE_EQ(isr.DpcMaxUs, 0);
    const DT::Figures& dpc = routines[1].second;
    // Threaded, ordinary and timer DPCs are counted together: 40 + 5 + 60 = 105 µs, with 60 the
    // longest.
    EXPECT_EQ(dpc.DpcCount, 3);
    EXPECT_DOUBLE_EQ(dpc.DpcTotalUs, 105);
    EXPECT_DOUBLE_EQ(dpc.DpcMaxUs, 60);
    EXPECT_EQ(dpc.IsrCount, 0);
    EXPECT_DOUBLE_EQ(dpc.IsrTotalUs, 0);
    EXPECT_DOUBLE_EQ(dpc.IsrMaxUs, 0);
}

// Drivers out of order (the rows sort them), two images whose names differ
// only in case, routines below the first driver and above the last.
constexpr const char* kAttribution = R"(
    frequency 1000000
    driver 0x30000 last.sys
    driver 0x10000 nvlddmkm.sys
    driver 0x20000 NDIS.SYS
    driver 0x28000 ndis.sys
    event perfinfo 68 120 u64:100 u64:0x10100     # nvlddmkm, routine 1: 20 µs
    event perfinfo 68 210 u64:200 u64:0x10100     #                      10 µs
    event perfinfo 68 350 u64:300 u64:0x10900     # nvlddmkm, routine 2: 50 µs
    event perfinfo 67 407 u64:400 u64:0x10900     # nvlddmkm ISR 7 µs
    event perfinfo 68 640 u64:600 u64:0x20010     # NDIS.SYS: 40 µs
    event perfinfo 67 703 u64:700 u64:0x28010     # ndis.sys: ISR 3 µs
    event perfinfo 68 1001 u64:1000 u64:0x28020   # ndis.sys: 1 µs
    event perfinfo 68 1090 u64:1000 u64:0x500     # below every driver: 90 µs
    event perfinfo 69 1300 u64:1000 u64:0xfffff80000000000  # above the last: 300 µs
)";

TEST(DpcTracerRows, AttributesMergesAndOrdersWorstFirst) {
    const TraceFixture fixture = ParseTraceFixture(kAttribution);
    Replayed r(fixture);
    const std::vector<DriverLatency> rows = DT::Rows(r.collector.Routines(), fixture.Drivers);
    // Both nvlddmkm routines merge: 20 + 10 + 50 = 80 µs, or 0.08 ms, and its 7 µs interrupt
    // rounds to 0.01 ms. The two ndis images become one row under the spelling NDIS.SYS, with 40 +
    // 1 = 41 µs shown as 0.04 and 3 µs as 0. Rows go by their longest time: 300, 90, 50, 40.
    const std::vector<DriverLatency> expected = {
        {"last.sys", 1, 300, 0.3, 0, 0, 0},
        {"desconocido", 1, 90, 0.09, 0, 0, 0},
        {"nvlddmkm.sys", 3, 50, 0.08, 1, 7, 0.01},
        {"NDIS.SYS", 2, 40, 0.04, 1, 3, 0},
    };
    // The loop below indexes both lists by the same position, so their sizes must match first.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << Describe(rows[i]);
}

TEST(DpcTracerRows, RoundsMaximaToOneDecimalAndTotalsInMsToTwoHalvesToEven) {
    const std::vector<kz::KernelTrace::Driver> drivers = {{0x1000, "a.sys"}, {0x2000, "b.sys"}};
    // 12.25 and 1.125 are exact in binary: halves away from zero would give
    // 12.3 and 1.13.
    const std::vector<std::pair<std::uint64_t, DT::Figures>> routines = {
        {0x1000, {4, 2, 12.25, 0.05, 1125, 1375}},
        {0x2000, {1, 0, 12.75, 0, 0.004, 0}},
    };
    const std::vector<DriverLatency> rows = DT::Rows(routines, drivers);
    ASSERT_EQ(rows.size(), 2u);
    // 12.75 lies halfway between 12.7 and 12.8 and goes to the even last digit, 12.8. The total of
    // 0.004 µs disappears in ms with two decimals.
    EXPECT_EQ(rows[0], (DriverLatency{"b.sys", 1, 12.8, 0, 0, 0, 0})) << Describe(rows[0]);
    // The figures are given as counts, maxima and totals, each with the DPC value first. 12.25
    // becomes 12.2, 1125 µs is 1.125 ms and becomes 1.12, and 1375 µs becomes 1.38, the even
    // choice upwards. The interrupt maximum of 0.05 is half a step and goes down to 0.
    EXPECT_EQ(rows[1], (DriverLatency{"a.sys", 4, 12.2, 1.12, 2, 0, 1.38})) << Describe(rows[1]);
}

TEST(DpcTracerRows, WithoutADriverListEveryRoutineIsUnknown) {
    const TraceFixture fixture = ParseTraceFixture(kAttribution);
    Replayed r(fixture);
    const std::vector<DriverLatency> rows = DT::Rows(r.collector.Routines(), {});
    ASSERT_EQ(rows.size(), 1u);
    // The seven DPCs add up to 20 + 10 + 50 + 40 + 1 + 90 + 300 = 511 µs, or 0.51 ms, and the two
    // interrupts to 7 + 3 = 10 µs, or 0.01 ms.
    EXPECT_EQ(rows[0], (DriverLatency{"desconocido", 7, 300, 0.51, 2, 7, 0.01})) << Describe(rows[0]);
}

TEST(DpcTracerRows, OwnerIsTheLastDriverStartingAtOrBelowTheAddress) {
    const std::vector<kz::KernelTrace::Driver> drivers = {{0x1000, "a.sys"}, {0x2000, "b.sys"}, {0x3000, "c.sys"}};
    struct Case {
        // The addresses sit on both sides of each boundary: 0xfff is just below the first driver
        // and has no owner, while 0x1fff still belongs to a.sys. Drivers carry a start but no end,
        // so the highest address of all goes to the last one.
        std::uint64_t address;
        const char* owner;
    } cases[] = {{0, "desconocido"}, {0xfff, "desconocido"}, {0x1000, "a.sys"}, {0x1fff, "a.sys"},
                 {0x2000, "b.sys"},  {0x3000, "c.sys"},      {~0ull, "c.sys"}};
    for (const Case& c : cases) EXPECT_EQ(DT::Owner(drivers, c.address), c.owner) << std::hex << c.address;
    EXPECT_EQ(DT::Owner({}, 0x1000), "desconocido");
}

TEST(DpcReportLevel, FollowsTheWorstDriver) {
    struct Case {
        // A worst time of 1000 µs or more is bad, from 500 up to that is warn, and 499.9 is still
        // good. The second case has no DPCs, so its interrupt maximum of 1200.5 decides alone. An
        // error gives unknown even with an empty list, which would otherwise be good.
        std::vector<DriverLatency> drivers;
        std::optional<std::string> error;
        const char* level;
    } cases[] = {
        {{{"a.sys", 1, 1000, 1, 0, 0, 0}}, {}, "bad"},
        {{{"a.sys", 0, 0, 0, 1, 1200.5, 1}}, {}, "bad"},
        {{{"a.sys", 1, 500, 1, 0, 0, 0}}, {}, "warn"},
        {{{"a.sys", 1, 499.9, 1, 0, 0, 0}, {"b.sys", 1, 100, 1, 0, 0, 0}}, {}, "good"},
        {{}, {}, "good"},
        {{}, std::string(DT::kNeedsAdmin), "unknown"},
    };
    for (const Case& c : cases) {
        DpcReport report;
        report.Drivers = c.drivers;
        report.Error = c.error;
        EXPECT_EQ(report.Level(), c.level) << kz::ToString(report);
    }
}

TEST(DpcTracerDescribe, NamesTheKnownDrivers) {
    struct Case {
        // Matching ignores case and covers the whole name, so a different extension gives no text.
        // Realtek names share the beginning rt among network, Wi-Fi and audio drivers, so the
        // order and width of those rules matter; a name without a rule gives an empty text.
        const char* file;
        const char* text;
    } cases[] = {
        {"NVLDDMKM.SYS", "Controlador gráfico NVIDIA"},
        {"nvlddmkm.sys", "Controlador gráfico NVIDIA"},
        {"amdkmdag.sys", "Controlador gráfico AMD"},
        {"atikmdag.sys", "Controlador gráfico AMD"},
        {"igdkmd64.sys", "Controlador gráfico Intel"},
        {"dxgkrnl.sys", "Núcleo de gráficos de Windows (DirectX)"},
        {"NDIS.SYS", "Pila de red de Windows (normalmente la tarjeta de red debajo)"},
        {"tcpip.sys", "Red TCP/IP de Windows"},
        {"rt640x64.sys", "Tarjeta de red Realtek"},
        {"rtl8640.sys", "Tarjeta de red Realtek"},  // the network rule comes first
        {"rt640x64.dll", ""},
        {"Netwtw10.sys", "Wi-Fi Intel"},
        {"netwbw02.sys", "Wi-Fi Intel"},
        {"rtwlane.sys", "Wi-Fi Realtek"},
        {"rtl8192eu.sys", "Wi-Fi Realtek"},
        {"athwnx.sys", "Wi-Fi Qualcomm Atheros"},
        {"qcwlan64.sys", "Wi-Fi Qualcomm Atheros"},
        {"storport.sys", "Almacenamiento (SSD/HDD)"},
        {"stornvme.sys", "Controlador NVMe de Windows"},
        {"storahci.sys", "Controlador SATA AHCI"},
        {"USBXHCI.SYS", "USB"},
        {"ucx01000.sys", "USB"},
        {"usbport.sys", "USB"},
        {"UsbHub3.sys", "USB"},
        {"HDAudBus.sys", "Audio de Windows"},
        {"portcls.sys", "Audio de Windows"},
        {"rtkvhd64.sys", "Audio Realtek"},
        {"RTKVHD64.sys", "Audio Realtek"},
        {"rtkhdaud.sys", "Audio Realtek"},
        {"ACPI.sys", "ACPI (energía y placa base)"},
        {"amdppm.sys", "Gestión de energía del procesador"},
        {"intelppm.sys", "Gestión de energía del procesador"},
        {"hidusb.sys", "Ratón, teclado o mando"},
        {"kbdhid.sys", "Ratón, teclado o mando"},
        {"mouhid.sys", "Ratón, teclado o mando"},
        {"HIDCLASS.SYS", "Ratón, teclado o mando"},
        {"ntoskrnl.exe", "Núcleo de Windows (temporizadores del sistema)"},
        {"Wdf01000.sys", "Marco de controladores de Windows (el driver real va encima)"},
        {"ndis.sys.bak", ""},  // "is" means the whole name
        {"desconocido", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DT::Describe(c.file), c.text) << c.file;
}

// Reads four bytes with the lowest first: 00 00 02 00 gives 2 << 16 = 0x20000. The top byte is
// widened to unsigned before its shift, since as an int a value of 0x80 or more would reach the
// sign bit. The caller must make sure that at + 3 is inside the vector.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24);
}

TEST(DpcTracerProperties, IsTheZeroFilledRecordWithBufferSettingsOnlyForStarting) {
    // The system trace control GUID, 9e814aad-3204-11d2-9a82-006008a86939, in memory.
    const std::uint8_t guid[16] = {0xad, 0x4a, 0x81, 0x9e, 0x04, 0x32, 0xd2, 0x11,
                                   0x9a, 0x82, 0x00, 0x60, 0x08, 0xa8, 0x69, 0x39};
    struct Field {
        std::size_t offset;
        // Despite its name, always is the value expected in the block for stopping; starting is
        // the one for the block that starts the session. Where the two are equal, the field is set
        // in both blocks.
        std::uint32_t always, starting;
    } fields[] = {
        {0, 1144, 1144},         // record size
        {40, 1, 1},              // client context: the performance counter
        {44, 0x20000, 0x20000},  // traced GUID
        {48, 0, 64},             // buffer size, KB
        {52, 0, 16},             // minimum buffers
        {56, 0, 64},             // maximum buffers
        {64, 0, 0x100},          // real-time mode
        {68, 0, 1},              // flush timer, s
        {72, 0, 0x60},           // DPC and interrupt events
        {112, 0, 0},             // log-file name offset
        {116, 120, 120},         // logger name offset
    };
    for (bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "start" : "stop");
        std::vector<std::uint8_t> expected(1144, 0);
        // The GUID fills bytes 24 to 39, ending where the field at offset 40 begins.
        std::copy(std::begin(guid), std::end(guid), expected.begin() + 24);
        const std::vector<std::uint8_t> block = DT::Properties(starting);
        // The size is asserted first because U32 reads at fixed offsets without checking bounds.
        ASSERT_EQ(block.size(), 1144u);
        for (const Field& f : fields) {
            const std::uint32_t v = starting ? f.starting : f.always;
            EXPECT_EQ(U32(block, f.offset), v) << "offset " << f.offset;
            // Writes the value lowest byte first, mirroring U32, so that expected ends up as the
            // complete block and a stray byte between the listed fields is caught by the final
            // comparison.
            for (int i = 0; i < 4; ++i) expected[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        EXPECT_EQ(block, expected);  // nothing else set
    }
}

TEST(TraceFixtureFormat, RefusesMalformedItemsByLine) {
    // The refused items are, in turn, an event without a timestamp, an event type of 300, an
    // unknown provider name, an odd number of hex digits, an address that is not a number, and an
    // unknown keyword.
    for (const char* text : {"event perfinfo 68", "event perfinfo 300 1 u64:1", "event nope 68 1 u64:1",
                             "event perfinfo 68 1 hex:abc", "driver zz a.sys", "frame 1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseTraceFixture(text), std::invalid_argument);
    }
    const TraceFixture f = ParseTraceFixture("driver 0x10 a b.sys\nevent perfinfo 68 -5 hex:0102 u64:0x0403");
    ASSERT_EQ(f.Drivers.size(), 1u);
    // The name runs on past the space, so it is not cut at the first word after the address.
    EXPECT_EQ(f.Drivers[0].Name, "a b.sys");
    ASSERT_EQ(f.Events.size(), 1u);
    // Negative timestamps are accepted by the format, which lets a fixture describe them even
    // though a trace would not normally hold one.
    EXPECT_EQ(f.Events[0].Timestamp, -5);
    // Payload items are joined in the order written. The hex bytes stay as they are, while the u64
    // takes 8 bytes with the lowest first, so 0x0403 becomes 3, 4 and six zeros: 10 bytes in all.
    EXPECT_EQ(f.Events[0].Payload, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
