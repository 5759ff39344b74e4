#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

// ctest counts a test as skipped when its output says "[  SKIPPED ]", whatever
// its exit code. gtest says so also of every test of a suite whose
// SetUpTestSuite (or the environment's SetUp) failed, so a broken fixture
// would pass as skipped. This printer stands in front of gtest's own: such a
// test is reported as failed, and so is the whole run; everything else is
// gtest's own output.
namespace {

using ::testing::TestEventListener;

class SetUpFailureAwarePrinter : public TestEventListener {
public:
    explicit SetUpFailureAwarePrinter(TestEventListener* inner) : inner_(inner) {}

    void OnTestProgramStart(const ::testing::UnitTest& unit) override { inner_->OnTestProgramStart(unit); }
    void OnTestIterationStart(const ::testing::UnitTest& unit, int iteration) override {
        inner_->OnTestIterationStart(unit, iteration);
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsSetUpStart(unit); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsSetUpEnd(unit); }
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override { inner_->OnTestSuiteStart(suite); }
    void OnTestStart(const ::testing::TestInfo& info) override { inner_->OnTestStart(info); }
    void OnTestDisabled(const ::testing::TestInfo& info) override { inner_->OnTestDisabled(info); }
    void OnTestPartResult(const ::testing::TestPartResult& result) override { inner_->OnTestPartResult(result); }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Skipped() && setUpFailed()) {
            setUpFailures_ += 1;
            std::printf("[  FAILED  ] %s.%s: not run, its set-up failed\n", info.test_suite_name(), info.name());
            std::fflush(stdout);
            return;
        }
        inner_->OnTestEnd(info);
    }

    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override { inner_->OnTestSuiteEnd(suite); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsTearDownStart(unit); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsTearDownEnd(unit); }

    void OnTestIterationEnd(const ::testing::UnitTest& unit, int iteration) override {
        if (setUpFailures_ == 0) {
            inner_->OnTestIterationEnd(unit, iteration);
            return;
        }
        // gtest's summary would list these tests as skipped.
        std::printf("[==========] %d tests ran; %d of them were not run because a set-up failed.\n", unit.test_to_run_count(),
                    setUpFailures_);
        std::printf("[  FAILED  ] %d tests failed, %d set-up failures\n", unit.failed_test_count() + setUpFailures_,
                    setUpFailures_);
        std::fflush(stdout);
    }

    void OnTestProgramEnd(const ::testing::UnitTest& unit) override { inner_->OnTestProgramEnd(unit); }

private:
    static bool setUpFailed() {
        const auto* unit = ::testing::UnitTest::GetInstance();
        const auto* suite = unit->current_test_suite();
        return unit->ad_hoc_test_result().Failed() || (suite != nullptr && suite->ad_hoc_test_result().Failed());
    }

    std::unique_ptr<TestEventListener> inner_;
    int setUpFailures_ = 0;
};

const bool installed = [] {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    if (printer != nullptr) listeners.Append(new SetUpFailureAwarePrinter(printer));
    return true;
}();

}  // namespace
