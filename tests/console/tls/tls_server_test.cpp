// TLS of the web side: a real handshake on 127.0.0.1 over non-blocking sockets, driven as the board's
// loop will drive it; a renewed certificate taken while a call on the old one goes on; a bad pair kept
// out with the reason.
#include "tls/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "loopback.h"
#include "temp_folder.h"

namespace frundak::console::tls {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for the common name and its P-256 key, written as PEM files.
void MakeCertificate(const std::string& commonName, const std::string& certificatePath,
                     const std::string& keyPath, EVP_PKEY* key = nullptr) {
    // With a key passed in, owned stays empty and the caller keeps its key; without one, the new
    // P-256 key is freed when the function returns.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(key != nullptr ? nullptr : EVP_EC_gen("P-256"),
                                                              &EVP_PKEY_free);
    if (key == nullptr) key = owned.get();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Both times are offsets in seconds from now: valid at once, and for one hour.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key);
    // This is the certificate's own name object, not a copy, so the entry added below changes the
    // certificate in place and nothing has to be freed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer equal to subject makes it self-signed. It has to be set before the signing, because
    // the signature covers the issuer, the dates and the key.
    X509_set_issuer_name(certificate.get(), name);
    ASSERT_GT(X509_sign(certificate.get(), key, EVP_sha256()), 0);
    FILE* file = std::fopen(certificatePath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    PEM_write_X509(file, certificate.get());
    std::fclose(file);
    // An empty keyPath leaves the key file on disk as it was, which is how a test gets a
    // certificate lying beside another pair's key.
    if (keyPath.empty()) return;
    file = std::fopen(keyPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// Adds the flag to those already set and hands the descriptor back, so that the call can stand
// inside an expression.
int NonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A listening socket on 127.0.0.1 and a way to connect to it.
struct Loopback {
    e2e::LoopbackSocket listener = e2e::ListenOnLoopback(8);
    Loopback() = default;
    ~Loopback() { close(listener.fd); }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;
    // The client's end and the server's accepted end, both non-blocking.
    std::pair<int, int> Connect() const {
        // The kernel completes the connection through the listen queue, so one thread can connect
        // first and accept afterwards. Both ends turn non-blocking only once they are connected.
        const int client = e2e::ConnectToLoopback(listener.port);
        if (client < 0) throw std::runtime_error("no connection");
        const int server = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        return {NonBlocking(client), NonBlocking(server)};
    }
};

// The browser's side: an OpenSSL client that takes any certificate and tells which one it got.
struct Client {
    // No verify mode is set, and OpenSSL's default lets a client go on with a chain it cannot
    // verify; the self-signed certificates depend on that.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free};
    SSL* ssl = nullptr;
    int fd = -1;
    // Holds until the first step that has to wait replaces it.
    short wants = POLLIN | POLLOUT;

    explicit Client(int fdIn) : fd(fdIn) {
        ssl = SSL_new(context.get());
        SSL_set_fd(ssl, fd);
        SSL_set_connect_state(ssl);
    }
    // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it and it is
    // closed here, after the SSL object that uses it.
    ~Client() {
        SSL_free(ssl);
        close(fd);
    }
    // One step; true when it is over, false when it waits (wants says for what).
    bool Step(int result) {
        // Takes the return value of the SSL call made just before; SSL_get_error needs that value
        // with no other OpenSSL call in between. A result of -1 with WANT_READ sets wants to
        // POLLIN and gives false. Any other error also gives false but marks the test failed, and
        // the loop around it goes on until its own condition or the deadline ends it.
        if (result > 0) return true;
        const int error = SSL_get_error(ssl, result);
        wants = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            ADD_FAILURE() << "client: SSL error " << error << " "
                          << ERR_error_string(ERR_get_error(), nullptr);
        return false;
    }
    bool Handshake() { return Step(SSL_do_handshake(ssl)); }
    std::string PeerName() const {
        // The get1 call hands over a reference of its own, which the unique_ptr gives back.
        std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(ssl), &X509_free);
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer.get()), NID_commonName, name, sizeof name);
        return name;
    }
};

// Every status but WantWrite maps to POLLIN, Done included: a side with nothing left to send waits
// for the peer's next bytes.
short WantsOf(TlsStatus status) { return status == TlsStatus::WantWrite ? POLLOUT : POLLIN; }

// Turns the loop until done() holds: each side's step, then a wait on what the steps asked for.
void Drive(Client& client, int serverFd, short& serverWants, const std::function<bool()>& done) {
    // done() does the work as well as the test, and it runs before the first poll, so an exchange
    // that never has to wait never polls. The result of poll is ignored: it only paces the loop.
    // Its 100 ms limit matters because bytes already decrypted inside an SSL object do not make
    // the socket readable. On the deadline the ASSERT leaves only this function, so callers still
    // check what they got.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the exchange did not finish";
        struct pollfd fds[2] = {{client.fd, client.wants, 0}, {serverFd, serverWants, 0}};
        poll(fds, 2, 100);
    }
}

struct Call {
    std::pair<int, int> ends;
    std::unique_ptr<Client> client;
    std::unique_ptr<TlsConnection> server;
    short serverWants = POLLIN;

    Call(const Loopback& loopback, const TlsServer& tls) : ends(loopback.Connect()) {
        client = std::make_unique<Client>(ends.first);
        server = tls.Accept(ends.second);
    }
    // The client closes ends.first itself, which leaves the accepted end to be closed here.
    ~Call() { close(ends.second); }

    // Steps both sides in turn on one thread. They finish at different times (in TLS 1.3 the
    // client is done once it has sent its Finished, the server only when it has read it), so each
    // has its own flag and is not stepped again once done.
    void Handshake() {
        bool clientDone = false, serverDone = false;
        Drive(*client, ends.second, serverWants, [&] {
            if (!clientDone) clientDone = client->Handshake();
            if (!serverDone) {
                const TlsStatus status = server->Handshake();
                EXPECT_NE(status, TlsStatus::Failed) << server->Error();
                // Ends the loop at once instead of running into the deadline; the check of
                // HandshakeDone after it then fails too.
                if (status == TlsStatus::Failed) return true;
                serverDone = status == TlsStatus::Done;
                serverWants = WantsOf(status);
            }
            return clientDone && serverDone;
        });
        EXPECT_TRUE(server->HandshakeDone());
    }

    // The client's bytes read by the server, and the server's answer read by the client.
    void Exchange(const std::string& question, const std::string& answer) {
        // Without partial writes enabled, SSL_write takes the whole buffer or reports failure. The
        // questions are a few bytes long, so one call on an empty socket is enough.
        ASSERT_EQ(SSL_write(client->ssl, question.data(), static_cast<int>(question.size())),
                  static_cast<int>(question.size()));
        std::string heard;
        Drive(*client, ends.second, serverWants, [&] {
            char buffer[256];
            const TlsIo io = server->Read(buffer, sizeof buffer);
            if (io.status == TlsStatus::Done) heard.append(buffer, io.bytes);
            serverWants = WantsOf(io.status);
            // The question may arrive in pieces, so heard collects them until its length is
            // reached; a failed read ends the wait early and the comparison below shows what was
            // missing.
            return heard.size() >= question.size() || io.status == TlsStatus::Failed;
        });
        EXPECT_EQ(heard, question);
        ASSERT_EQ(server->Write(answer.data(), answer.size()).bytes, answer.size());
        std::string got;
        Drive(*client, ends.second, serverWants, [&] {
            char buffer[256];
            const int read = SSL_read(client->ssl, buffer, sizeof buffer);
            if (read > 0) got.append(buffer, static_cast<std::size_t>(read));
            // A read without bytes goes through Step, which sets what to poll for or records the
            // error.
            if (read <= 0) client->Step(read);
            return got.size() >= answer.size();
        });
        EXPECT_EQ(got, answer);
    }
};

class TlsServerTest : public ::testing::Test {
protected:
    // Runs before each test, so each one starts with its own folder and a fresh, matching pair for
    // one.example.
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // as the board does
        files = {scratch.String() + "/cert.pem", scratch.String() + "/key.pem"};
        MakeCertificate("one.example", files.certificate, files.key);
    }
    const e2e::TempFolder scratch{"frundak-tls"};
    TlsFiles files;
    Loopback loopback;
};

TEST_F(TlsServerTest, HandshakesOverNonBlockingSocketsAndCarriesBytesBothWays) {
    const TlsServer tls(files);
    // A find result of 0 means the text starts this way; the date after it changes with each run.
    EXPECT_EQ(tls.Describe().find("CN=one.example, valid until "), 0u) << tls.Describe();
    Call call(loopback, tls);
    call.Handshake();
    EXPECT_EQ(call.client->PeerName(), "one.example");
    EXPECT_EQ(call.server->Protocol(), "TLSv1.3");
    call.Exchange("GET /sysop HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
}

TEST_F(TlsServerTest, TakesARenewedCertificateForNewCallsWhileACallOnTheOldOneGoesOn) {
    TlsServer tls(files);
    Call old(loopback, tls);
    old.Handshake();
    // Overwrites both files under the same paths with a new key and certificate, so Reload needs
    // no new configuration; an empty string from it means the pair was taken.
    MakeCertificate("two.example", files.certificate, files.key);
    EXPECT_EQ(tls.Reload(), "");
    EXPECT_EQ(tls.Describe().find("CN=two.example"), 0u);
    Call renewed(loopback, tls);
    renewed.Handshake();
    EXPECT_EQ(renewed.client->PeerName(), "two.example");
    // The old call carries bytes only after the reload and a complete handshake on the new
    // certificate, which proves that replacing the pair does not disturb it.
    old.Exchange("still here?", "yes");
    EXPECT_EQ(old.client->PeerName(), "one.example");
}

TEST_F(TlsServerTest, KeepsTheOldPairWhenTheNewOneIsBadAndSaysWhy) {
    TlsServer tls(files);
    // A certificate whose key is not the one beside it.
    MakeCertificate("three.example", files.certificate, "");
    // The three bad states build on each other: first a certificate that does not match the key,
    // then one that does not parse, then a missing key.
    EXPECT_EQ(tls.Reload(), "the key " + files.key + " is not the key of the certificate " +
                                files.certificate + "; the certificate in use stays");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // Reload reads it.
    std::ofstream(files.certificate) << "not a certificate\n";
    EXPECT_EQ(tls.Reload().find("the certificate " + files.certificate + " cannot be taken: "), 0u);
    std::filesystem::remove(files.key);
    // The certificate file is still unreadable as PEM here, yet the message expected is the key's:
    // with both bad, the key is reported first.
    EXPECT_EQ(tls.Reload(), "the key " + files.key +
                                " cannot be read (No such file or directory); the certificate in use stays");
    EXPECT_EQ(tls.Describe().find("CN=one.example"), 0u);
    Call call(loopback, tls);
    call.Handshake();
    EXPECT_EQ(call.client->PeerName(), "one.example");
}

TEST_F(TlsServerTest, RefusesToStartOnABadPair) {
    std::filesystem::remove(files.key);
    try {
        TlsServer tls(files);
        // Reached only if the constructor did not throw. At startup there is no older pair to
        // keep, so the expected message names the option and lacks the ending about the
        // certificate in use.
        ADD_FAILURE() << "a server without its key";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "--web-tls: the key " + files.key + " cannot be read (No such file or directory)");
    }
}

TEST_F(TlsServerTest, WritesMoreThanTheSocketTakesAsItDrainsAndSeesThePeerClose) {
    const TlsServer tls(files);
    Call call(loopback, tls);
    // Small socket buffers, so that the socket fills up long before the bytes are written.
    const int size = 16384;
    setsockopt(call.ends.second, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(call.ends.first, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    call.Handshake();
    // 4 MiB is 256 times the 16384 bytes asked for as buffer size. The letters repeat every 26
    // bytes and 16384 leaves a remainder of 4, so a lost or swapped block of that size would shift
    // the pattern and show in the comparison.
    std::string big(4 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::size_t sent = 0;
    bool waited = false;
    std::string got;
    Drive(*call.client, call.ends.second, call.serverWants, [&] {
        if (sent < big.size()) {
            const TlsIo io = call.server->Write(big.data() + sent, big.size() - sent);
            EXPECT_NE(io.status, TlsStatus::Failed) << call.server->Error();
            // A write may take only part; the next one starts at the first byte not yet taken.
            sent += io.bytes;
            waited = waited || io.status == TlsStatus::WantWrite;
            call.serverWants = WantsOf(io.status);
        }
        if (!waited) return false;  // the browser reads only once the server had to wait
        char buffer[65536];
        const int read = SSL_read(call.client->ssl, buffer, sizeof buffer);
        if (read > 0) got.append(buffer, static_cast<std::size_t>(read));
        if (read <= 0) call.client->Step(read);
        return got.size() == big.size();
    });
    EXPECT_TRUE(waited);  // the socket filled up at least once
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(got == big);
    // Sends only the TLS close notice; the TCP connection stays open, so the server has to learn
    // of the end from TLS itself.
    SSL_shutdown(call.client->ssl);
    TlsStatus status = TlsStatus::WantRead;
    Drive(*call.client, call.ends.second, call.serverWants, [&] {
        char buffer[64];
        status = call.server->Read(buffer, sizeof buffer).status;
        // Stops on any status but WantRead, so a failure shows up in the check below rather than
        // as a timeout.
        return status != TlsStatus::WantRead;
    });
    EXPECT_EQ(status, TlsStatus::Closed);
    EXPECT_EQ(call.server->Shutdown(), TlsStatus::Done);
}

TEST(TlsFiles, AreTheCertificateAndTheKeyApartByOneComma) {
    TlsFiles files;
    EXPECT_EQ(ParseTlsFiles("/etc/ssl/bbs.pem,/etc/ssl/private/bbs.key", files), "");
    EXPECT_EQ(files.certificate, "/etc/ssl/bbs.pem");
    EXPECT_EQ(files.key, "/etc/ssl/private/bbs.key");
    // In order: nothing at all, no comma, an empty certificate, an empty key, and one comma too
    // many. Each is refused with the given text quoted back.
    for (const char* bad : {"", "cert.pem", ",key.pem", "cert.pem,", "a,b,c"}) {
        EXPECT_EQ(
            ParseTlsFiles(bad, files),
            std::string(
                "--web-tls: expected CERT,KEY (the certificate's PEM file, a comma, its key's), not \"") +
                bad + "\"")
            << bad;
    }
}

}  // namespace
}  // namespace frundak::console::tls
