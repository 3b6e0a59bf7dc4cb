/*
 * Downloads an HTTP, HTTPS or FTP address into a stream with libcurl, reached through the function
 * pointers in IECurl. The address is split and checked, rebuilt in a regular form without its
 * credentials, and handed to a new curl handle together with all options. The transfer then blocks
 * the caller while curl calls back to deliver data and to ask about cancelling; both callbacks
 * share one record on the caller's stack. Failure is reported as False without a reason, and the
 * stream may by then hold part of the data.
 */
#include "imaging/io/ieurl.h"

#include "imaging/io/zazodedio_globals.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Stream.h"

#include <charconv>
#include <limits>

namespace imaging {

namespace {

// One supported scheme with the limits its transfers obey.
struct TScheme {
    const char* Prefix;
    TIEURLService Service;
    int32_t DefaultPort;
    const char* Protocols;   // the transfer's own protocol
    const char* RedirectsTo; // protocols a redirect may lead to; nil: not followed
};
// An https transfer may be redirected to https alone, so it cannot drop to an unencrypted
// connection, while http may move up. The first row is also the fallback of SchemeOf.
constexpr TScheme kSchemes[] = {
    {"http://", iusHTTP, 80, "http", "http,https"},
    {"https://", iusHTTPS, 443, "https", "https"},
    {"ftp://", iusFTP, 21, "ftp", nullptr},
};

const TScheme& SchemeOf(TIEURLService Service) {
    for (const TScheme& scheme : kSchemes)
        if (scheme.Service == Service)
            return scheme;
    return kSchemes[0];
}

// Escapes spaces, control characters, DEL and bytes from 0x80 up. A "%" is kept, so a path that is
// already escaped is not escaped twice: "a b%20c" becomes "a%20b%20c".
std::string PercentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    // The byte must be unsigned, or values from 0x80 up could give a negative index into kHex.
    // 0xE9 splits into 14 and 9 and becomes "%E9".
    for (const unsigned char c : path) {
        if (c > 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// 2147483647 bytes. The limit is given to curl for announced lengths and checked again in
// WriteChunk, since a server need not announce one.
constexpr int64_t kLargestDownload = std::numeric_limits<int32_t>::max();
// Bytes taken from the connection per read: large reads keep the calls per megabyte few.
constexpr long kReceiveBuffer = 512 * 1024;

// What the transfer callbacks share.
struct TTransfer {
    // The record owns nothing: it points at the caller's objects, which outlive it because the
    // transfer finishes before IEDownloadURL returns. Either function may be empty and is tested
    // before each call.
    platform::TStream* Stream;
    const std::function<bool()>* Aborted;
    void* Sender;
    const std::function<void(void*, int32_t)>* Progress;
    CURL* Handle;
    int64_t Received = 0;
    bool TooLarge = false;
};

// The announced length; -1 when there is none.
int64_t ExpectedLength(CURL* handle) {
    curl_off_t expected = -1;
    IECurl.curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // A length of zero counts as unknown too, which keeps it out of the percent division.
    return expected > 0 ? int64_t(expected) : -1;
}

// Curl's data callback. Returning a count other than the one offered makes curl fail the transfer,
// so 0 is the way to stop it. Cancelling and the size limit are checked before anything of the
// chunk is written.
size_t WriteChunk(char* Data, size_t Size, size_t Count, void* User) {
    auto& transfer = *static_cast<TTransfer*>(User);
    const size_t bytes = Size * Count;
    if (*transfer.Aborted && (*transfer.Aborted)())
        return 0;
    // The sum is taken in 64 bits. With 2147483000 bytes received, a chunk of 1000 would pass the
    // limit and is refused whole.
    if (transfer.Received + int64_t(bytes) > kLargestDownload) {
        transfer.TooLarge = true;
        return 0;
    }
    // The caller of this function is C code, which an exception must not unwind through, so a
    // failed write is turned into a return value.
    try {
        transfer.Stream->WriteBuffer(Data, int64_t(bytes));
    } catch (...) {
        return 0; // the stream refused: the transfer fails
    }
    transfer.Received += int64_t(bytes);
    if (*transfer.Progress) {
        const int64_t expected = ExpectedLength(transfer.Handle);
        // Received is 64 bits wide, so the product does not overflow; in 32 bits it would from
        // about 21 MB on. 50000000 of 200000000 bytes reports 25.
        if (expected > 0)
            (*transfer.Progress)(transfer.Sender, int32_t(transfer.Received * 100 / expected));
    }
    return bytes;
}

// Curl calls this regularly, also while no data arrives, so a stalled transfer can be cancelled
// without waiting for WriteChunk. A nonzero answer aborts.
int CheckAbort(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<TTransfer*>(User);
    return *transfer.Aborted && (*transfer.Aborted)() ? 1 : 0;
}

// Puts back the brackets that IESplitURL removed; without them the colons of an IPv6 address would
// run into the port.
std::string HostForURL(const TIEURLParts& parts) {
    return parts.BracketedHost ? "[" + parts.Host + "]" : parts.Host;
}

// Gives a short hint at the content's type. FTP sends no content type, so the path's extension is
// used, at most 10 characters: "pub/pic.jpeg" gives "jpeg", while "v1.2/readme" gives nothing
// because its last dot belongs to a folder. HTTP gives what follows the slash of the content type,
// "png" for "image/png", with any parameters left on.
std::string ContentHintOf(CURL* handle, const TIEURLParts& parts) {
    if (parts.Service == iusFTP) {
        const size_t slash = parts.Path.rfind('/');
        const size_t dot = parts.Path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};
        return parts.Path.substr(dot + 1, 10);
    }
    const char* type = nullptr;
    IECurl.curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    if (!type)
        return {};
    // Copied because the text belongs to the curl handle and is freed with it.
    const std::string text(type);
    const size_t slash = text.find('/');
    return slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

// Every option of a download; False when the library refuses one.
bool SetOptions(CURL* handle, const TIEURLParts& parts, const std::string& url,
                const std::string& proxyAddress, const std::string& proxyUser,
                const std::string& proxyPassword, TTransfer& transfer) {
    const TScheme& scheme = SchemeOf(parts.Service);
    const TIEDownloadSettings& settings = IEDownloadTestSettings();
    // Curl takes the value as a variadic argument, so its type must be exactly the one the option
    // expects: long for numbers and flags, curl_off_t for the large size. Hence the L suffixes and
    // the casts at the calls.
    const auto set = [handle](CURLoption option, auto value) {
        return IECurl.curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    // The chain stops at the first refused option. NOPROGRESS must be 0 or curl would not call
    // CheckAbort. An empty proxy text is set on purpose: it also switches off a proxy named in the
    // environment. Less than 1 byte per second for StallTimeout seconds ends the transfer. Curl
    // copies the strings, but keeps the pointer to the transfer record.
    bool ok = set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PROTOCOLS_STR, scheme.Protocols) &&
              set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_USERAGENT, "Mozilla/4.*") &&
              set(CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeout) &&
              set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
              set(CURLOPT_LOW_SPEED_TIME, settings.StallTimeout) &&
              set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kLargestDownload)) &&
              set(CURLOPT_BUFFERSIZE, kReceiveBuffer) && set(CURLOPT_WRITEFUNCTION, &WriteChunk) &&
              set(CURLOPT_WRITEDATA, &transfer) && set(CURLOPT_XFERINFOFUNCTION, &CheckAbort) &&
              set(CURLOPT_XFERINFODATA, &transfer) && set(CURLOPT_NOPROGRESS, 0L) &&
              set(CURLOPT_PROXY, proxyAddress.c_str());
    if (ok && !proxyAddress.empty())
        ok = set(CURLOPT_PROXYUSERNAME, proxyUser.c_str()) &&
             set(CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    if (ok && (!parts.User.empty() || !parts.Password.empty()))
        ok = set(CURLOPT_USERNAME, parts.User.c_str()) &&
             set(CURLOPT_PASSWORD, parts.Password.c_str());
    // These options concern HTTP alone; the FTP row has no redirect list to pass. CURLAUTH_ANY
    // lets curl choose a login method from those the server offers.
    if (ok && parts.Service != iusFTP)
        ok = set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) &&
             set(CURLOPT_HTTPAUTH, long(CURLAUTH_ANY)) && set(CURLOPT_FOLLOWLOCATION, 1L) &&
             set(CURLOPT_REDIR_PROTOCOLS_STR, scheme.RedirectsTo);
    // Without a file here curl keeps its default certificate authorities.
    if (ok && !settings.CAFile.empty())
        ok = set(CURLOPT_CAINFO, settings.CAFile.c_str());
    return ok;
}

} // namespace

// One shared, changeable record, read when a download sets its options, so a change affects the
// downloads started after it.
TIEDownloadSettings& IEDownloadTestSettings() {
    static TIEDownloadSettings settings;
    return settings;
}

bool IESplitURL(const std::string& URL, TIEURLParts& Parts) {
    Parts = {};
    const std::string lower = platform::LowerCase(URL.substr(0, 8));
    const TScheme* scheme = nullptr;
    for (const TScheme& candidate : kSchemes)
        if (lower.starts_with(candidate.Prefix))
            scheme = &candidate;
    if (!scheme)
        return false;
    Parts.Service = scheme->Service;
    const std::string rest = URL.substr(std::char_traits<char>::length(scheme->Prefix));
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    std::string hostPart = rest.substr(0, slash);
    Parts.Path = PercentEncoded(rest.substr(slash));
    // An FTP path is kept without its leading slash, an HTTP path with it; IEDownloadURL relies on
    // this difference when it joins the address again.
    if (Parts.Service == iusFTP)
        Parts.Path.erase(0, 1);
    // The last "@" ends the user information and the first colon splits it, so a password may
    // contain both characters: "u:p@q@host" has the password "p@q".
    const size_t at = hostPart.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = hostPart.substr(0, at);
        const size_t colon = userInfo.find(':');
        if (colon == std::string::npos)
            return false;
        Parts.User = userInfo.substr(0, colon);
        Parts.Password = userInfo.substr(colon + 1);
        hostPart.erase(0, at + 1);
    }
    size_t portColon = std::string::npos;
    // An IPv6 address contains colons itself, so the port's colon is accepted only directly after
    // the closing bracket, and any other text there is refused.
    if (hostPart.starts_with('[')) {
        const size_t close = hostPart.find(']');
        if (close == std::string::npos)
            return false;
        Parts.Host = hostPart.substr(1, close - 1);
        Parts.BracketedHost = true;
        if (close + 1 < hostPart.size() && hostPart[close + 1] == ':')
            portColon = close + 1;
        else if (close + 1 != hostPart.size())
            return false;
    } else {
        portColon = hostPart.find(':');
        Parts.Host = hostPart.substr(0, portColon);
    }
    Parts.Port = scheme->DefaultPort;
    if (portColon != std::string::npos) {
        const std::string port = hostPart.substr(portColon + 1);
        int64_t value = 0;
        // A port above 65535, or too long for 64 bits, refuses the address. Port 0, an empty port
        // and text that is not a whole number keep the scheme's default.
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error == std::errc() && end == port.data() + port.size() && !port.empty()) {
            if (value > 65535)
                return false;
            if (value > 0)
                Parts.Port = int32_t(value);
        } else if (error == std::errc::result_out_of_range) {
            return false;
        }
    }
    return !Parts.Host.empty();
}

bool IEDownloadURL(const std::string& URL, platform::TStream& Stream,
                   const std::string& ProxyAddress, std::string& ContentHint,
                   const std::function<bool()>& Aborted, void* Sender,
                   const std::function<void(void* Sender, int32_t Percent)>& Progress,
                   const std::string& ProxyPassword, const std::string& ProxyUser) {
    TIEURLParts parts;
    // A null curl_easy_init means the curl library is not available, so no download can start.
    if (!IESplitURL(URL, parts) || !IECurl.curl_easy_init)
        return false;
    const std::string target = std::string(SchemeOf(parts.Service).Prefix) + HostForURL(parts) +
                               ":" + std::to_string(parts.Port) + "/" +
                               (parts.Service == iusFTP ? parts.Path : parts.Path.substr(1));
    CURL* handle = IECurl.curl_easy_init();
    if (!handle)
        return false;
    TTransfer transfer{&Stream, &Aborted, Sender, &Progress, handle};
    bool ok = SetOptions(handle, parts, target, ProxyAddress, ProxyUser, ProxyPassword, transfer);
    if (ok)
        ok = IECurl.curl_easy_perform(handle) == CURLE_OK;
    // Curl reports success for any complete answer, even a 404, so the status decides here. The
    // body of such an error page has already been written to the stream.
    if (ok && parts.Service != iusFTP) {
        long status = 0;
        IECurl.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        ok = status < 400;
    }
    // Must come before the cleanup, since the content type is read from the handle. On failure
    // ContentHint keeps the caller's value.
    if (ok)
        ContentHint = ContentHintOf(handle, parts);
    // Failed options and failed transfers also run through to this point, so the handle is
    // released in those cases too.
    IECurl.curl_easy_cleanup(handle);
    return ok;
}

} // namespace imaging
