/*
 * Checks that the header dictionary holds exactly three entries, matching the platform name, the
 * current configuration and the current locale, and that the list form carries the same name and
 * value pairs.
 */
#include "Core/Backend/ClientHeaders.h"

#include <gtest/gtest.h>

#include <set>

#include "Core/Config/AppConfig.h"
#include "Core/App/SystemInfo.h"

namespace lumora::core {
namespace {

TEST(ClientHeadersTest, ExactlyTheThreeApplicationHeaders) {
    const auto headers = ClientHeaders::dictionary();
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers.at("X-Platform"), "macos");
    EXPECT_EQ(headers.at("X-App-Version"), AppConfig::current().buildVersion);
    EXPECT_EQ(headers.at("X-App-Language"), SystemInfo::current().locale.appLanguage);

    // A set drops the list's order, so the pairs alone have to agree.
    std::set<std::pair<std::string, std::string>> fromList;
    for (const http::HTTPHeader& header : ClientHeaders::http()) fromList.emplace(header.name, header.value);
    EXPECT_EQ(fromList, (std::set<std::pair<std::string, std::string>>(headers.begin(), headers.end())));
}

}  // namespace
}  // namespace lumora::core
