// The store windows' tests read the time columns in UTC, so that they read the same everywhere;
// the application, with the program's title as its display name, exists before the first window.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/qt_application.h"

namespace {

class Utc_Application : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        Ensure_Application();
        QGuiApplication::setApplicationDisplayName("Zelvan SIA-IP Receiver");
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Utc_Application);

} // namespace
