/*
 * Runs the peer as a child process whose life is bound to the object, killed and waited for on
 * destruction.
 */
#include "tests/peers/dbus/MprisPlayer.h"

#include <stdexcept>

namespace lumora::peers {

QString MprisPlayer::peerPath() { return QStringLiteral(MPRIS_PLAYER_PEER); }

MprisPlayer::MprisPlayer(const QStringList& arguments, const QString& program) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
    // A throwing constructor never reaches the destructor, so the child is ended here after its
    // error text is read.
    if (!process_.waitForReadyRead(10'000) || process_.readLine().trimmed() != QByteArray("ready")) {
        const std::string error = process_.readAllStandardError().toStdString();
        process_.kill();
        process_.waitForFinished();
        throw std::runtime_error("the media player did not come up: " + error);
    }
}

MprisPlayer::~MprisPlayer() {
    process_.kill();
    process_.waitForFinished();
}

}  // namespace lumora::peers
