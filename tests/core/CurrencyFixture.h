#pragma once

// A store with the currencies and settings collections registered, the built-in administrator
// logged in, a plain number formatter and the clock standing at noon of a known day.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "accounts/Currencies.h"
#include "base/Clock.h"
#include "base/DayTime.h"
#include "store/Settings.h"
#include "store/Storage.h"
#include "store/User.h"

namespace moxel {

// "%.*f" numbers, so that a test sees which value and how many decimals were asked for.
class PlainFormatter : public Settings::IFormatter {
  public:
    std::string formatNumber(double value, int32_t, int32_t greatest) const override {
        char text[512];
        std::snprintf(text, sizeof text, "%.*f", greatest, value);
        return text;
    }
    std::string formatDate(int32_t) const override { return {}; }
    std::string formatTime(uint32_t) const override { return {}; }
    std::string formatDateTime(DayTime) const override { return {}; }
    std::string formatUnixTime(int32_t) const override { return {}; }
};

class CurrencyFixture : public testing::Test {
  protected:
    CurrencyFixture() {
        clock->setSeconds(int64_t{kToday} * 86'400 + 12 * 3'600);
        storage->registerInterface(CollectionId::kCurrencies, currencies);
        storage->registerInterface(CollectionId::kSettings, settings);
        settings->formatter = std::make_shared<PlainFormatter>();
        admin->setId(FixedId::kAdministrator);
        storage->setCurrentUser(admin);
    }

    // A user who may view but neither create nor change entries of one directory.
    void logInViewerOf(int64_t permission) {
        auto viewer = std::make_shared<User>();
        viewer->setId(5);
        viewer->setAccessRow(permission, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        storage->setCurrentUser(viewer);
    }

    static inline const int32_t kToday = DayTime::fromDate(2024, 2, 15).days;  // 2024-03-15

    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    ScopedClock scopedClock{clock};
    std::shared_ptr<Storage> storage = std::make_shared<Storage>();
    std::shared_ptr<Settings> settings = std::make_shared<Settings>(storage);
    std::shared_ptr<Currencies> currencies = std::make_shared<Currencies>(storage, settings);
    std::shared_ptr<User> admin = std::make_shared<User>();
};

}  // namespace moxel
