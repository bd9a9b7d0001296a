#include "platform/connectivity.hpp"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// The host's real answer depends on the machine the tests run on; only that
// the query works is checked here. Callers are tested with FixedConnectivity.
TEST(Connectivity, SystemQueryAnswersAndFixedAnswerIsInjectable) {
    const auto system = systemConnectivity();
    (void)system->conectadoInternet();
    FixedConnectivity fixed(false);
    const Connectivity& asked = fixed;
    EXPECT_FALSE(asked.conectadoInternet());
    fixed.set(true);
    EXPECT_TRUE(asked.conectadoInternet());
}

}  // namespace
}  // namespace tavo
