#pragma once

#include <string>
#include <string_view>

struct AVInputFormat;

namespace engine {

// File names and the URLs the media libraries take. On Linux a file name is a byte string
// (UTF-8 by convention) that the libraries' own "file" protocol opens as it stands, so no name
// needs a protocol of the engine's own (the libraries no longer let a program register one). One
// rule remains: a name whose text before the first
// ":" reads like a URL scheme the libraries do not know ("clip:1.nut") would be refused as an
// unknown protocol, so it is handed over as "file:" + name and turned back on the way out.

// The codec of an image-sequence file name, guessed from its extension (the text after the
// last "."), case ignored; AV_CODEC_ID_NONE (0) when it is not an image-sequence name. The
// libraries keep their own guess internal, so the engine carries this table.
int GuessImage2Codec(std::string_view name);

// The URL the media libraries are given for a file name to open with the input format (none:
// detected). A format that reads no file (a device such as "lavfi") takes the name as it
// stands. Needs the avformat row loaded.
std::string FileNameToURL(const std::string& fileName, const AVInputFormat* format = nullptr);

// The file name behind a URL made by FileNameToURL (or any other URL, returned as it stands).
std::string URLToFileName(const std::string& url);

} // namespace engine
