#pragma once

#include <QByteArray>
#include <QStringList>

namespace test {

// Runs a peer tool (ImageMagick, Ghostscript, base64, python3) with Input on its standard
// input and answers its standard output. A tool that cannot start, runs longer than a minute
// or exits with an error fails the calling test with the tool's error text.
QByteArray RunPeer(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {});

} // namespace test
