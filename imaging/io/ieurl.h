#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class TStream;
}

// Images from URLs: the address splitter and the download through the run-time bound libcurl
// (IEBindWinInet). Downloads run on the caller's thread and block until the transfer ends.
namespace imaging {

enum TIEURLService : uint8_t { iusHTTP, iusHTTPS, iusFTP };

// The parts of an address "scheme://[user:password@]host[:port]/path".
struct TIEURLParts {
    TIEURLService Service = iusHTTP;
    std::string User, Password;
    // Without brackets for an IPv6 address written "[...]".
    std::string Host;
    bool BracketedHost = false;
    int32_t Port = 0;
    // With its leading "/" for HTTP; without it for FTP (relative to the login folder). Bytes
    // outside printable ASCII are percent-encoded.
    std::string Path;
};

// Splits URL. False for another scheme, no "/" after the host part, a user part without ":",
// a port above 65535. An empty or non-numeric port is the scheme's default (80, 443, 21).
bool IESplitURL(const std::string& URL, TIEURLParts& Parts);

// Appends the resource's bytes to Stream. True only for a whole transfer: the server found
// and verified (certificate and host name for https; redirects from http to http or https,
// from https to https only), an HTTP status below 400, the body as long as announced, at most
// 2^31 - 1 bytes, not aborted. Aborted (may be empty) is asked during the transfer, on the
// caller's thread, and True stops it; Progress
// (may be empty) is called on the caller's thread after each chunk with the integer part of
// the bytes so far x 100 / the announced length, when there is one. ContentHint receives the
// subtype of the HTTP content type, or up to ten characters of an FTP file's extension. With a
// ProxyAddress the transfer goes through that proxy with ProxyUser / ProxyPassword; without one
// no proxy is used, the environment's neither. False without the bound library.
bool IEDownloadURL(const std::string& URL, platform::TStream& Stream,
                   const std::string& ProxyAddress, std::string& ContentHint,
                   const std::function<bool()>& Aborted, void* Sender,
                   const std::function<void(void* Sender, int32_t Percent)>& Progress,
                   const std::string& ProxyPassword, const std::string& ProxyUser);

// Settings the tests change: the certificate authorities' file (empty: the library's own
// bundle) and the limits in seconds for connecting and for waiting on the next byte.
struct TIEDownloadSettings {
    std::string CAFile;
    long ConnectTimeout = 60;
    long StallTimeout = 60;
};
TIEDownloadSettings& IEDownloadTestSettings();

} // namespace imaging
