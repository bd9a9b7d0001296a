// The machine's and the process's names as Windows gives them, and the
// online check. The host's real network is not the test's, so only answers
// every machine shares are compared.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/text.hpp"
#include "platform/connectivity.hpp"
#include "platform/host_info.hpp"

namespace tavo {
namespace {

TEST(HostInfoWin, NamesAndAddresses) {
    const std::string host = hostName();
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('.'), std::string::npos) << "the host name, not the full DNS name";

    EXPECT_EQ(lastIPv4Address("localhost"), "127.0.0.1");
    EXPECT_EQ(lastIPv4Address("127.0.0.2"), "127.0.0.2");
    EXPECT_EQ(lastIPv4Address(""), "");
    EXPECT_EQ(lastIPv4Address("tavo-no-such-host.invalid"), "");

    const char* user = std::getenv("USERNAME");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(equalsIgnoreCaseAscii(processUserName(), user)) << processUserName();
}

TEST(ConnectivityWin, SystemQueryAnswers) {
    (void)systemConnectivity()->conectadoInternet();
}

}  // namespace
}  // namespace tavo
