// TLS for the web side. A TlsServer holds the context made from the certificate chain and key files of
// `--web-tls CERT,KEY`; Reload reads them again (on SIGHUP), so a renewed certificate is taken by the
// connections that come after, while each connection made before keeps the context it began on (OpenSSL
// counts its references). A pair that cannot be read, or whose key is not the certificate's, keeps the
// old context and says why.
//
// A TlsConnection is the seam the loop drives over a non-blocking socket it owns: each call does what it
// can now and says what it waits for (readable, writable), never blocking. Writes go out through
// write(2): the process ignores SIGPIPE, as the board does.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace frundak::console::tls {

struct TlsFiles {
    std::string certificate;  // PEM: the certificate, then its chain
    std::string key;          // PEM: its private key
};

// "CERT,KEY" of --web-tls; an empty text when it is one, else what is wrong (the option named).
std::string ParseTlsFiles(std::string_view value, TlsFiles& files);

enum class TlsStatus {
    Done,       // the step is over (handshake finished, bytes moved)
    WantRead,   // call again once the socket is readable
    WantWrite,  // call again once the socket is writable
    Closed,     // the peer ended the TLS session (close_notify) or the connection
    Failed,     // a protocol error or a broken connection: drop it (Error says why)
};

struct TlsIo {
    TlsStatus status = TlsStatus::Done;
    std::size_t bytes = 0;  // moved, when Done
};

class TlsConnection {
public:
    TlsConnection(SSL_CTX* context, int fd);  // fd stays the caller's
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    TlsStatus Handshake();
    bool HandshakeDone() const;
    TlsIo Read(char* buffer, std::size_t size);
    // Partial writes are taken: the rest is written again by a later call (the same bytes, from where
    // they now lie).
    TlsIo Write(const char* data, std::size_t size);
    TlsStatus Shutdown();  // sends close_notify; Done or a Want while it cannot yet
    // Decrypted bytes held inside that the socket will not signal: read them before waiting again.
    bool Pending() const;
    const std::string& Error() const { return error; }
    std::string Protocol() const;  // "TLSv1.3"

private:
    TlsStatus StatusOf(int result);

    SSL* ssl = nullptr;
    std::string error;
};

class TlsServer {
public:
    // Throws std::runtime_error naming the file and the reason when the pair cannot be taken.
    explicit TlsServer(TlsFiles files);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Reads the files again: an empty text when the new pair is taken, else why the old one stays.
    std::string Reload();
    // A connection on the present context, for an accepted socket.
    std::unique_ptr<TlsConnection> Accept(int fd) const;

    const TlsFiles& Files() const { return files; }
    // "CN=bbs.example.org, valid until 2026-08-01 12:00:00 UTC": the certificate in use, for the log.
    std::string Describe() const;

private:
    TlsFiles files;
    SSL_CTX* context = nullptr;
};

}  // namespace frundak::console::tls
