#include "imaging/support/IOTestSupport.h"
#include "imaging/support/SpawnedPeer.h"

#include "imaging/io/ieurl.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/GuiThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Servers of tests/support/url_servers.py, stopped (their input closed) at the test's end. They
// and the images start through posix_spawn, so that the thread sanitizer follows a worker's
// download (SpawnedPeer.h says why).
class URLLoading : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        QDir(fDir.path()).mkdir("root");
        QDir(fDir.path()).mkdir("root/sub");
        test::RunSpawned(
            {"convert-im6.q16", "-size", "6x4", "xc:#2040C0", "PNG:" + Path("root/a.png")});
        QFile::copy(QString::fromStdString(Path("root/a.png")),
                    QString::fromStdString(Path("root/sub/a.png")));
        test::RunSpawned({"convert-im6.q16", "-size", "300x300", "plasma:", "-depth", "8",
                          "PNG:" + Path("root/big.png")});
        fIO.OnFinishWork = [this](void*) { ++fFinished; };
        fIO.OnProgress = [this](void*, int32_t percent) { fLastProgress = percent; };
    }
    void TearDown() override {
        fServers.clear();
        IEDownloadTestSettings() = {};
        test::ImagingIOTest::TearDown();
    }
    // Starts a server ("http", "https" or "ftp") and answers its port.
    int Start(const std::string& mode) {
        std::vector<std::string> command = {
            "/usr/bin/python3", VANTREL_TEST_SUPPORT_DIR "/url_servers.py", mode, Path("root")};
        if (mode != "ftp")
            command.push_back(Path("requests.log"));
        if (mode == "https") {
            command.push_back(Path("cert.pem"));
            command.push_back(Path("key.pem"));
        }
        fServers.push_back(std::make_unique<test::TSpawnedPeer>(command));
        const int port = std::atoi(fServers.back()->FirstLine().c_str());
        EXPECT_GT(port, 0) << mode;
        return port;
    }
    // A certificate for 127.0.0.1 only, signing itself: the test's certificate authority.
    void MakeCertificate() {
        test::RunPeer("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-addext", "basicConstraints=critical,CA:TRUE", "-keyout",
                                  QString::fromStdString(Path("key.pem")), "-out",
                                  QString::fromStdString(Path("cert.pem"))});
    }
    std::string Url(const char* scheme, int port, const std::string& path) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    // The image stands as the test's PNG made it.
    void ExpectLoaded(const std::string& what) {
        EXPECT_FALSE(fIO.Aborting) << what;
        EXPECT_EQ(fIO.IEBitmap()->Width(), 6) << what;
        EXPECT_EQ(fIO.IEBitmap()->ReadPixel24(5, 3), (TIERGBPixel{0xC0, 0x40, 0x20})) << what;
        EXPECT_EQ(fIO.Params().FileType, iefPNG) << what;
        EXPECT_EQ(fLastProgress, 100) << what;
    }
    // Nothing loaded: the old 1 x 1 image stands, Aborting and one finish notification.
    void ExpectRefused(const std::string& url) {
        fIO.IEBitmap()->Allocate(1, 1, ie8g);
        fFinished = 0;
        fIO.LoadFromFile(url);
        EXPECT_TRUE(fIO.Aborting) << url;
        EXPECT_EQ(fIO.IEBitmap()->Width(), 1) << url;
        EXPECT_EQ(fFinished, 1) << url;
    }

    TZazodEdIO fIO;
    int fFinished = 0;
    int32_t fLastProgress = -1;
    std::vector<std::unique_ptr<test::TSpawnedPeer>> fServers;
};

TEST(URLSplit, PartsByTheRules) {
    struct Case {
        const char* url;
        bool ok;
        TIEURLService service;
        const char *user, *password, *host;
        int32_t port;
        const char* path;
    };
    const Case cases[] = {
        {"http://host/a.png", true, iusHTTP, "", "", "host", 80, "/a.png"},
        {"HTTPS://u:p@host:8443/x/y.jpg", true, iusHTTPS, "u", "p", "host", 8443, "/x/y.jpg"},
        {"ftp://host/dir/f.gif", true, iusFTP, "", "", "host", 21, "dir/f.gif"},
        {"http://host", false, iusHTTP, "", "", "", 0, ""},
        {"file://host/a.png", false, iusHTTP, "", "", "", 0, ""},
        {"http://user@host/a.png", false, iusHTTP, "", "", "", 0, ""},
        {"https://host:/a", true, iusHTTPS, "", "", "host", 443, "/a"},
        {"https://host:abc/a", true, iusHTTPS, "", "", "host", 443, "/a"},
        {"http://host:65536/a", false, iusHTTP, "", "", "", 0, ""},
        {"http://host:99999999999999999999/a", false, iusHTTP, "", "", "", 0, ""},
        {"http://[::1]:8080/a", true, iusHTTP, "", "", "::1", 8080, "/a"},
        {"http://[::1]/a", true, iusHTTP, "", "", "::1", 80, "/a"},
        {"http://[::1/a", false, iusHTTP, "", "", "", 0, ""},
        {"http://u:p@ss@host/a", true, iusHTTP, "u", "p@ss", "host", 80, "/a"},
        {"http://host/a b\xC3\xA9.png", true, iusHTTP, "", "", "host", 80, "/a%20b%C3%A9.png"},
        {"ftp://u:@host:2121/f", true, iusFTP, "u", "", "host", 2121, "f"},
    };
    for (const Case& c : cases) {
        TIEURLParts parts;
        ASSERT_EQ(IESplitURL(c.url, parts), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.Service, c.service) << c.url;
        EXPECT_EQ(parts.User, c.user) << c.url;
        EXPECT_EQ(parts.Password, c.password) << c.url;
        EXPECT_EQ(parts.Host, c.host) << c.url;
        EXPECT_EQ(parts.Port, c.port) << c.url;
        EXPECT_EQ(parts.Path, c.path) << c.url;
    }
}

TEST_F(URLLoading, HttpLoadsAndFollowsRedirects) {
    const int port = Start("http");
    fIO.LoadFromFile(Url("http", port, "/a.png"));
    ExpectLoaded("plain");
    fIO.IEBitmap()->Allocate(1, 1, ie8g);
    fIO.Aborting = true; // a previous failure does not stop the next download
    fIO.LoadFromFile(
        Url("HTTP", port, "/redirect/http:/127.0.0.1:" + std::to_string(port) + "/a.png"));
    ExpectLoaded("redirected");

    platform::TMemoryStream bytes;
    std::string hint;
    EXPECT_TRUE(IEDownloadURL(
        Url("http", port, "/a.png"), bytes, "", hint, [] { return false; }, nullptr, {}, "", ""));
    EXPECT_EQ(hint, "png");
    EXPECT_EQ(bytes.Size(), QFileInfo(QString::fromStdString(Path("root/a.png"))).size());
}

TEST_F(URLLoading, FailedTransfersLoadNothing) {
    IEDownloadTestSettings().StallTimeout = 1;
    const int port = Start("http");
    for (const char* path : {"/status/404/a.png", "/status/500/a.png", "/short/a.png",
                             "/stall/big.png", "/missing.png"})
        ExpectRefused(Url("http", port, path));
    ExpectRefused("http://127.0.0.1:" + std::to_string(port));
    // Nobody listens on port 1.
    ExpectRefused("http://127.0.0.1:1/a.png");

    // An abort from the progress event stops the transfer; what arrived is not loaded.
    fIO.OnProgress = [this](void*, int32_t percent) {
        if (percent >= 5)
            fIO.Aborting = true;
    };
    ExpectRefused(Url("http", port, "/slow/big.png"));
}

// A load on a worker, stopped from the GUI thread while it downloads: the abort reaches the job
// through the queue (the thread sanitizer's build shows nothing else shared), the transfer ends
// and nothing is loaded.
TEST_F(URLLoading, WaitThreadsAbortsAWorkersDownload) {
    const int port = Start("http");
    TIEBitmap shared;
    shared.Allocate(2, 2, ie24RGB);
    fIO.SetAttachedIEBitmap(&shared);
    fIO.AsyncMode = true;
    std::atomic<bool> receiving = false;
    fIO.OnProgress = [&](void*, int32_t) { receiving = true; };
    fIO.LoadFromFile(Url("http", port, "/slow/big.png"));
    // The slow transfer takes seconds; the first chunk comes at once. The job takes its own
    // bitmap through the GUI thread, which serves it meanwhile.
    EXPECT_TRUE(
        platform::WaitServingGuiCalls([&] { return receiving.load(); }, std::chrono::seconds(10)));
    fIO.WaitThreads(true);
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_EQ(fIO.ThreadCount(), 0);
    EXPECT_EQ(shared.Width(), 2);
    EXPECT_EQ(fFinished, 1);
    fIO.SetAttachedIEBitmap(nullptr);
}

// The proxy hears the proxy's credentials, the server the URL's own, asked for by its challenge.
TEST_F(URLLoading, ProxyAndServerCredentialsGoWhereTheyBelong) {
    const int port = Start("http");
    fIO.ProxyAddress = "127.0.0.1:" + std::to_string(port);
    fIO.ProxyUser = "pu";
    fIO.ProxyPassword = "pp";
    fIO.LoadFromFile("http://user:secret@example.invalid:8/auth/a.png");
    ExpectLoaded("through the proxy");
    QFile log(QString::fromStdString(Path("requests.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString(log.readAll()).trimmed().split('\n');
    ASSERT_GE(lines.size(), 1);
    EXPECT_EQ(lines.last().toStdString(), "/auth/a.png|Basic dXNlcjpzZWNyZXQ=|Basic cHU6cHA=");
    for (const QString& line : lines)
        EXPECT_FALSE(line.split('|')[1].contains("cHU6cHA=")) << line.toStdString();
}

TEST_F(URLLoading, HttpsVerifiesTheServer) {
    MakeCertificate();
    const int port = Start("https");
    const int plain = Start("http");
    // Without the test's authority the certificate is refused.
    ExpectRefused(Url("https", port, "/a.png"));
    IEDownloadTestSettings().CAFile = Path("cert.pem");
    fIO.LoadFromFile(Url("https", port, "/a.png"));
    ExpectLoaded("trusted");
    // Another name than the certificate's; a redirect down to plain http.
    ExpectRefused("https://localhost:" + std::to_string(port) + "/a.png");
    ExpectRefused(
        Url("https", port, "/redirect/http:/127.0.0.1:" + std::to_string(plain) + "/a.png"));
}

TEST_F(URLLoading, FtpWithUserLoadsRelativeToItsFolder) {
    const int port = Start("ftp");
    fIO.LoadFromFile("ftp://user:secret@127.0.0.1:" + std::to_string(port) + "/sub/a.png");
    ExpectLoaded("ftp");
    ExpectRefused("ftp://user:wrong@127.0.0.1:" + std::to_string(port) + "/sub/a.png");
    platform::TMemoryStream bytes;
    std::string hint;
    EXPECT_TRUE(IEDownloadURL("ftp://user:secret@127.0.0.1:" + std::to_string(port) + "/a.png",
                              bytes, "", hint, {}, nullptr, {}, "", ""));
    EXPECT_EQ(hint, "png");
}

} // namespace
