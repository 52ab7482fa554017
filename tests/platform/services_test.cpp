// Service start modes: only the known modes and plain service names ever
// reach sc.exe, and sc's own failure is reported as false.
#include <gtest/gtest.h>

#include "core/platform/services.h"

namespace {

namespace Services = kz::Services;

TEST(ServicesSetStart, AcceptsOnlyTheKnownModes) {
    for (const char* mode : {"boot", "system", "auto", "demand", "disabled", "delayed-auto", "AUTO"})
        EXPECT_TRUE(Services::IsStartMode(mode)) << mode;
    for (const char* mode : {"", "manual", "auto & calc", "auto start= disabled", "delayed", "4", " auto"})
        EXPECT_FALSE(Services::IsStartMode(mode)) << mode;
}

TEST(ServicesSetStart, AcceptsOnlyPlainServiceNames) {
    for (const char* name : {"wuauserv", "SysMain", "Xbox Live", "MapsBroker", "svc_1.2-x", "a & calc"})
        EXPECT_TRUE(Services::IsPlainServiceName(name)) << name;
    for (const char* name : {"", "x\" & y", "it's", "a/b", "a\\b", "a\nb", "a\tb"})
        EXPECT_FALSE(Services::IsPlainServiceName(name)) << name;
    EXPECT_FALSE(Services::IsPlainServiceName(std::string(257, 'a')));
}

// That nothing ran is checked against the simulated machine's command record
// (shell_sim_test.cpp).
TEST(ServicesSetStart, RefusesBadInput) {
    EXPECT_FALSE(Services::SetStart("x\" & calc & \"", "auto"));
    EXPECT_FALSE(Services::SetStart("wuauserv", "auto & calc"));
    EXPECT_FALSE(Services::SetStart("", "demand"));
}

TEST(ServicesSetStart, UnknownServiceFails) {
    EXPECT_FALSE(Services::SetStart("KzServicioQueNoExiste", "demand"));
    EXPECT_FALSE(Services::SetStart("KzServicioQueNoExiste", "disabled"));
}

}  // namespace
