/*
 * Receives the browser's redirect on a worker thread that owns the server and its sockets. The
 * constructor starts the thread, setUp binds the port there, and accept gathers a request head per
 * connection, passes it to the handler and writes the reply. An answer marked done stops new
 * connections, while close also ends the thread.
 */
#include "OAuthLoopback/QtLoopbackListener.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <cstdint>

#include "MainLoop/QtWorkerThread.h"

namespace lumora::platform {

namespace qtloopbacklistener {

constexpr int requestDeadlineMs = 10000;

class Listener final : public LoopbackListener {
public:
    explicit Listener(LoopbackListener::Handler handler) : handler_(std::move(handler)) {
        // Started in the body, when the server pointer and port already hold their initial values;
        // setUp then overwrites them.
        thread_ = std::make_unique<QtWorkerThread>("oauth-loopback", [this](QObject* context) { setUp(context); });
    }

    ~Listener() override { close(); }

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const override { return port_; }

    void close() override {
        // The first call does the work. The destructor calls close again, which then returns here.
        if (stopped_.exchange(true)) return;
        QTcpServer* server = server_;
        thread_->stop([server] {
            if (!server) return;
            server->close();
            // An answer just written still reaches the browser.
            for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) socket->flush();
        });
    }

private:
    void setUp(QObject* context) {
        server_ = new QTcpServer(context);
        server_->setMaxPendingConnections(8);
        // Port 0 lets the system choose. On failure port_ stays 0, which listening() reports as
        // not listening.
        if (!server_->listen(QHostAddress::LocalHost, 0)) return;
        port_ = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
        });
    }

    void stopListening() {
        if (server_) server_->close();
    }

    void accept(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        // A child of the socket, so it goes when the socket does. It is not restarted by new data:
        // the limit covers the whole head.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        deadline->start(requestDeadlineMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, deadline] {
            // Bytes after the answer are drained and dropped, so the handler sees a connection
            // once.
            if (answered(socket)) {
                socket->readAll();
                return;
            }
            *buffer += socket->read(static_cast<qint64>(maxLoopbackRequestBytes) + 1 - buffer->size());
            const LoopbackRead read =
                readLoopbackRequest(std::string_view(buffer->constData(), static_cast<std::size_t>(buffer->size())));
            if (read.status == LoopbackRead::Status::incomplete) return;
            deadline->stop();
            socket->setProperty("answered", true);
            const LoopbackAnswer answer = handler_ ? handler_(read) : LoopbackAnswer{loopbackReply(400, ""), false};
            socket->write(answer.reply.data(), static_cast<qint64>(answer.reply.size()));
            // Qt closes the connection after the pending reply has been written.
            socket->disconnectFromHost();
            if (answer.done) stopListening();
        });
    }

    static bool answered(QTcpSocket* socket) { return socket->property("answered").toBool(); }

    LoopbackListener::Handler handler_;
    std::unique_ptr<QtWorkerThread> thread_;
    QTcpServer* server_ = nullptr;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace qtloopbacklistener

std::unique_ptr<LoopbackListener> listenOnLoopback(LoopbackListener::Handler handler) {
    auto listener = std::make_unique<qtloopbacklistener::Listener>(std::move(handler));
    if (!listener->listening()) return nullptr;
    return listener;
}

}  // namespace lumora::platform
