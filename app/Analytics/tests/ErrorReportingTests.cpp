/*
 * Checks that the static calls of ErrorReporter and PerformanceTracer reach whichever
 * implementation is installed, and what the defaults do before one is. Recording doubles turn each
 * call into one line of text, and the tests compare the whole list, so a wrong order, a missing
 * call or an extra one fails too. Both facades keep their implementation in process-wide state, so
 * the fixture saves the two current objects when it is built and puts them back when it is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analytics/ErrorReporter.h"
#include "Analytics/NoopPerformanceTracer.h"
#include "Analytics/OSLogErrorReporter.h"
#include "Analytics/PerformanceTracer.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Analytics/testing/Recorders.h"

using namespace lumora::analytics;
using namespace lumora::analytics::testing;
using lumora::fernhollowlogger::LogLevel;
using LogEntry = lumora::fernhollowlogger::testing::CapturingLog::Entry;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;

namespace {

// Records each requirement reached as "name(arguments)".
class Recorder {
public:
    // Takes the text by value and moves it into the list. It shares its mutex with calls(), so a
    // double may be called from several threads.
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a test can compare the list while later calls still
    // append to the original.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The two report overloads write different prefixes, so a call that lands in the wrong overload
// shows up even when the text is the same.
class RecordingReporter final : public ErrorReporting, public Recorder {
public:
    void report(const std::exception& error) override { record(std::string("report(error: ") + error.what() + ")"); }
    void report(const std::string& message) override { record("report(message: " + message + ")"); }
    void reportWarning(const std::string& warning) override { record("reportWarning(" + warning + ")"); }
};

// The switch has no default case. The final return is reached only by a value outside the three
// enumerators.
std::string statusText(TraceStatus status) {
    switch (status) {
        case TraceStatus::ok: return "ok";
        case TraceStatus::failed: return "failed";
        case TraceStatus::cancelled: return "cancelled";
    }
    return "?";
}

// Arguments are joined with plain commas and not escaped, so test values should contain no comma,
// or two different calls could give the same text.
class RecordingTracer final : public PerformanceTracing, public Recorder {
public:
    void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                          const std::string& traceGroup) override {
        record("startTransaction(" + id + "," + name + "," + operation + "," + traceGroup + ")");
    }
    void setTag(const std::string& transactionId, const std::string& key, const std::string& value) override {
        record("setTag(" + transactionId + "," + key + "," + value + ")");
    }
    void setMeasurement(const std::string& transactionId, const std::string& name, double value) override {
        // std::to_string prints a double with six decimals: 1.5 is recorded as "1.500000", and the
        // expected texts have to be written that way.
        record("setMeasurement(" + transactionId + "," + name + "," + std::to_string(value) + ")");
    }
    void finishTransaction(const std::string& id, TraceStatus status) override {
        record("finishTransaction(" + id + "," + statusText(status) + ")");
    }
    void cancelTransaction(const std::string& id) override { record("cancelTransaction(" + id + ")"); }
    void registerRemoteTrace(const std::string& id, const std::string& headers) override {
        record("registerRemoteTrace(" + id + "," + headers + ")");
    }
    void startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                   const std::string& description) override {
        record("startSpan(" + parentId + "," + spanId + "," + operation + "," + description + ")");
    }
    void setSpanData(const std::string& spanId, const std::string& key, double value) override {
        record("setSpanData(" + spanId + "," + key + "," + std::to_string(value) + ")");
    }
    void finishSpan(const std::string& id, TraceStatus status) override {
        record("finishSpan(" + id + "," + statusText(status) + ")");
    }
};

class ErrorReportingTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the saved pointers are still
    // held here. It also runs after a failed assertion, which keeps one test's doubles out of the
    // next.
    ~ErrorReportingTest() override {
        ErrorReporter::setCurrent(savedReporter_);
        PerformanceTracer::setCurrent(savedTracer_);
    }

    // Read while the fixture is being constructed, before the test body can install anything.
    std::shared_ptr<ErrorReporting> savedReporter_ = ErrorReporter::current();
    std::shared_ptr<PerformanceTracing> savedTracer_ = PerformanceTracer::current();
};

// Needs the reporter slot untouched, so it relies on the other tests of this fixture restoring it.
TEST_F(ErrorReportingTest, DefaultReporterWritesErrorEntriesUnchanged) {
    EXPECT_NE(std::dynamic_pointer_cast<OSLogErrorReporter>(ErrorReporter::current()), nullptr);
    // The capture level is warning, yet the entries expected below are all at error level, the one
    // from reportWarning included.
    ScopedCapturingLog log(LogLevel::warning);
    ErrorReporter::reportWarning("model file missing");
    // The explicit std::string selects the message overload; the next call selects the one for
    // exceptions, whose what() text becomes the entry.
    ErrorReporter::report(std::string("renderer restarted"));
    ErrorReporter::report(std::runtime_error("checksum mismatch"));
    EXPECT_EQ(log->entries(), (std::vector<LogEntry>{
                                 {LogLevel::error, "errors", "model file missing"},
                                 {LogLevel::error, "errors", "renderer restarted"},
                                 {LogLevel::error, "errors", "checksum mismatch"},
                             }));
}

TEST_F(ErrorReportingTest, InstalledReporterGetsEachKindThroughItsOwnRequirement) {
    auto reporter = std::make_shared<RecordingReporter>();
    ErrorReporter::bootstrap(reporter);
    // The message and the warning share one text on purpose: only the recorded prefix can tell
    // which method was reached.
    ErrorReporter::report(std::string("same text"));
    ErrorReporter::reportWarning("same text");
    ErrorReporter::report(std::invalid_argument("bad"));
    EXPECT_EQ(reporter->calls(), (std::vector<std::string>{
                                     "report(message: same text)",
                                     "reportWarning(same text)",
                                     "report(error: bad)",
                                 }));
    ErrorReporter::setCurrent(nullptr);
    // Compares pointers, so it also shows that bootstrap stored this very object.
    EXPECT_EQ(ErrorReporter::current(), reporter) << "a null reporter is ignored";
}

// Every facade operation in one table: the call and what the tracer must see.
const std::vector<std::pair<std::function<void()>, std::string>>& tracerCalls() {
    // Built once, on the first call, and shared by both tracer tests. The lambdas capture nothing
    // and go through the facade, so each run reaches the tracer installed at that moment. A new
    // facade operation needs only a new row here.
    static const std::vector<std::pair<std::function<void()>, std::string>> calls = {
        {[] { PerformanceTracer::startTransaction("t1", "call", "conversation", "g1"); },
         "startTransaction(t1,call,conversation,g1)"},
        {[] { PerformanceTracer::setTag("t1", "model", "small"); }, "setTag(t1,model,small)"},
        {[] { PerformanceTracer::setMeasurement("t1", "latency", 1.5); }, "setMeasurement(t1,latency,1.500000)"},
        {[] { PerformanceTracer::finishTransaction("t1", TraceStatus::failed); }, "finishTransaction(t1,failed)"},
        {[] { PerformanceTracer::cancelTransaction("t2"); }, "cancelTransaction(t2)"},
        {[] { PerformanceTracer::registerRemoteTrace("g1", "00-abc-def-01"); },
         "registerRemoteTrace(g1,00-abc-def-01)"},
        {[] { PerformanceTracer::startSpan("t1", "s1", "tts", "first audio"); }, "startSpan(t1,s1,tts,first audio)"},
        {[] { PerformanceTracer::setSpanData("s1", "bytes", 2.0); }, "setSpanData(s1,bytes,2.000000)"},
        {[] { PerformanceTracer::finishSpan("s1", TraceStatus::ok); }, "finishSpan(s1,ok)"},
    };
    return calls;
}

// There is no output to compare: the test passes when every call returns normally, even finishing
// a transaction that was never started. The expected texts in the table are not used here.
TEST_F(ErrorReportingTest, TracerFacadeDropsEverythingBeforeTheBootstrap) {
    EXPECT_NE(std::dynamic_pointer_cast<NoopPerformanceTracer>(PerformanceTracer::current()), nullptr);
    PerformanceTracer::finishTransaction("never-started", TraceStatus::ok);
    for (const auto& [call, expected] : tracerCalls()) call();
}

TEST_F(ErrorReportingTest, TracerFacadePassesEachCallToTheRequirementOfTheSameName) {
    auto tracer = std::make_shared<RecordingTracer>();
    PerformanceTracer::bootstrap(tracer);
    std::vector<std::string> expected;
    // The expected list grows in the same loop that makes the calls, so both follow the order of
    // the table.
    for (const auto& [call, text] : tracerCalls()) {
        call();
        expected.push_back(text);
    }
    EXPECT_EQ(tracer->calls(), expected);
}

}  // namespace
