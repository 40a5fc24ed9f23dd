// One QApplication for the window tests, on the offscreen platform, with local time in UTC so
// that the time columns read the same everywhere.
#include <cstdlib>
#include <ctime>
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class Qt_Application : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationDisplayName("Zelvan SIA-IP Receiver");
    }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "store_windows";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Qt_Application);

} // namespace
