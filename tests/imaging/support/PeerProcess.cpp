#include "PeerProcess.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace test {

QByteArray RunPeer(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess peer;
    peer.start(program, arguments);
    if (!peer.waitForStarted()) {
        ADD_FAILURE() << program.toStdString()
                      << " does not start: " << peer.errorString().toStdString();
        return {};
    }
    peer.write(input);
    peer.closeWriteChannel();
    if (!peer.waitForFinished(60000)) {
        peer.kill();
        peer.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << peer.readAllStandardError().toStdString();
    return peer.readAllStandardOutput();
}

} // namespace test
