#pragma once

// A real HTTP server on a loopback port for telemetry tests, run by the test's
// own Qt event loop on the main thread. It records every request and either
// answers at once with the configured status or holds the answer until told.

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "Telemetry/TelemetryTransport.h"

namespace lumora::platform::testing {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Runs the calling (main) thread's event loop until `condition` holds; false
// if it never did within a generous bound.
inline bool spinUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the main loop and `driver` (the executor `transport` was made with)
// until the transport has nothing waiting or on the wire and the driver no job
// left. From then on nothing is sent until the test acts, so what a collector
// holds then is all it will get: this is how a test shows that something does
// not happen. False if that state never came within the bound.
inline bool settle(concurrencykit::ManualExecutor& driver, const TelemetryTransport& transport) {
    return spinUntil([&] {
        driver.runUntilIdle();
        const auto stats = transport.statistics();
        return stats.queued == 0 && stats.inFlight == 0 && driver.pendingJobs() == 0;
    });
}

// Shuts `transport` down from a job of `driver`, where its last job can run.
inline void shutDown(concurrencykit::ManualExecutor& driver, const std::shared_ptr<TelemetryTransport>& transport) {
    driver.enqueue([transport] { transport->shutdown(); });
    driver.runUntilIdle();
}

// A loopback port on which nothing listens.
inline quint16 refusingPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class LocalCollector {
public:
    LocalCollector() {
        server_.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            ReceivedRequest received;
            received.method = methodName(request.method());
            received.path = request.url().path().toStdString();
            received.query = request.url().query().toStdString();
            for (const auto& [name, value] : request.headers())
                received.headers[name.toLower().toStdString()] = value.toStdString();
            received.body = request.body().toStdString();
            requests_.push_back(std::move(received));
            if (holding_) {
                QPointer<QTcpSocket> socket(responder.socket());
                held_.push_back({std::make_unique<QHttpServerResponder>(std::move(responder)), socket});
            } else if (!redirectLocation_.empty()) {
                const auto location = QByteArray::fromStdString(redirectLocation_);
                redirectLocation_.clear();
                responder.write(QByteArray(), {{"Location", location}, {"Content-Type", "text/plain"}},
                                static_cast<QHttpServerResponder::StatusCode>(redirectStatus_));
            } else {
                responder.write(QByteArray::fromStdString(responseBody_), "application/json",
                                static_cast<QHttpServerResponder::StatusCode>(status_));
            }
        });
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return port_; }
    std::string url(const std::string& pathAndQuery = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }

    void respondWith(int status, std::string body = "{}") {
        status_ = status;
        responseBody_ = std::move(body);
    }
    // Answers the next request with a redirect to `location` (a URL or a path).
    void redirectNext(int status, std::string location) {
        redirectStatus_ = status;
        redirectLocation_ = std::move(location);
    }
    // While holding, requests are recorded but not answered.
    void hold() { holding_ = true; }
    void release() {
        holding_ = false;
        for (auto& held : held_) {
            if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
                held.responder->write(QByteArray::fromStdString(responseBody_), "application/json",
                                      static_cast<QHttpServerResponder::StatusCode>(status_));
            }
            // Otherwise the client went away and its socket with it: nothing to write to.
        }
        held_.clear();
    }

    ~LocalCollector() { release(); }

    const std::vector<ReceivedRequest>& requests() const { return requests_; }
    std::size_t heldCount() const { return held_.size(); }

private:
    static std::string methodName(QHttpServerRequest::Method method) {
        switch (method) {
            case QHttpServerRequest::Method::Get: return "GET";
            case QHttpServerRequest::Method::Post: return "POST";
            case QHttpServerRequest::Method::Put: return "PUT";
            case QHttpServerRequest::Method::Delete: return "DELETE";
            default: return "OTHER";
        }
    }

    QHttpServer server_;
    quint16 port_ = 0;
    int status_ = 200;
    std::string responseBody_ = "{}";
    int redirectStatus_ = 307;
    std::string redirectLocation_;
    bool holding_ = false;
    struct Held {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
    };
    std::vector<Held> held_;
    std::vector<ReceivedRequest> requests_;
};

}  // namespace lumora::platform::testing
