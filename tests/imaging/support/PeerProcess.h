#pragma once

#include <QByteArray>
#include <QStringList>

namespace test {

// Runs a peer tool (ImageMagick, Ghostscript, base64, python3) with Input on its standard
// input and answers its standard output. A tool that cannot start, runs longer than four
// minutes or exits with an error fails the calling test with the tool's error text. The bound
// only ends a tool that hangs: the largest pictures take some ten seconds on a quiet machine and
// several times that on a busy one.
QByteArray RunPeer(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {});

} // namespace test
