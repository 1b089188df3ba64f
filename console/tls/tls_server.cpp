/*
 * Wraps OpenSSL for a server on sockets the caller watches. TlsServer holds one context built from
 * the certificate and key files; Accept makes a TlsConnection from it, on which the caller repeats
 * Handshake, Read, Write and Shutdown as the returned status asks. StatusOf turns OpenSSL's
 * outcome into that status and relies on each of these calls emptying the error queue and errno
 * first.
 */
#include "tls/tls_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace frundak::console::tls {
namespace {

// The reason OpenSSL put last on this thread's queue, in its own words; the queue is emptied.
std::string OpenSslReason(unsigned long* lastCode = nullptr) {
    // ERR_get_error removes the oldest entry each time, so the loop ends with the newest in last;
    // 0 means the queue was empty.
    unsigned long code = 0;
    unsigned long last = 0;
    while ((code = ERR_get_error()) != 0) last = code;
    if (lastCode != nullptr) *lastCode = last;
    if (last == 0) return "unknown reason";
    const char* reason = ERR_reason_error_string(last);
    return reason != nullptr ? reason : "error " + std::to_string(last);
}

// Whether the file can be opened, with the system's reason when it cannot (clearer than OpenSSL's).
std::string OpenFault(const std::string& path, const char* what) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    return std::string(what) + " " + path + " cannot be read (" + std::strerror(errno) + ")";
}

// Returns a context the caller must free, with error empty, or nullptr with error set. The files
// are opened beforehand only to get a plain message for a missing or unreadable one.
SSL_CTX* MakeContext(const TlsFiles& files, std::string& error) {
    error = OpenFault(files.certificate, "the certificate");
    if (error.empty()) error = OpenFault(files.key, "the key");
    if (!error.empty()) return nullptr;
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = "no TLS context: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // A write may take only part of the data, and a retry may pass the same bytes at another
    // address; without the second mode OpenSSL refuses such a retry, for example after a buffer
    // has been reallocated.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1) {
        error = "the certificate " + files.certificate + " cannot be taken: " + OpenSslReason();
    } else if (SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
               SSL_CTX_check_private_key(context) != 1) {
        // The code picks the message: a mismatch, or a failure that left no code, names both
        // files, while others, such as a malformed PEM, give OpenSSL's reason.
        unsigned long code = 0;
        const std::string reason = OpenSslReason(&code);
        // Taking the key checks it against the certificate already.
        const bool mismatch = ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH || code == 0;
        error = mismatch ? "the key " + files.key + " is not the key of the certificate " + files.certificate
                         : "the key " + files.key + " cannot be taken: " + reason;
    }
    if (error.empty()) return context;
    SSL_CTX_free(context);
    return nullptr;
}

// ASN1_TIME_to_tm already yields UTC, so no zone conversion follows. The text is 23 characters for
// a four-digit year, within the 32 of the buffer.
std::string Utc(const ASN1_TIME* time) {
    std::tm when{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &when) != 1) return "an unknown time";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &when);
    return text;
}

}  // namespace

// Returns an empty string on success. "a.pem,b.pem" has its comma at 5 and gives "a.pem" and
// "b.pem"; ",b.pem", "a.pem," and "a,b,c" are refused and leave files untouched. A path therefore
// cannot contain a comma.
std::string ParseTlsFiles(std::string_view value, TlsFiles& files) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == value.size() ||
        value.find(',', comma + 1) != std::string_view::npos)
        return "--web-tls: expected CERT,KEY (the certificate's PEM file, a comma, its key's), not \"" +
               std::string(value) + "\"";
    files.certificate = std::string(value.substr(0, comma));
    files.key = std::string(value.substr(comma + 1));
    return {};
}

// Does not throw: a failure is left in error, and when ssl is null the later calls return Failed.
// No handshake happens here, only the server's role is set.
TlsConnection::TlsConnection(SSL_CTX* context, int fd) {
    ERR_clear_error();
    ssl = SSL_new(context);
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
        error = "no TLS connection: " + OpenSslReason();
        return;
    }
    SSL_set_accept_state(ssl);
}

// SSL_free accepts null. The descriptor was given by SSL_set_fd, which does not take ownership, so
// closing it remains the caller's task.
TlsConnection::~TlsConnection() { SSL_free(ssl); }

// Must directly follow the failed call on the same thread, because SSL_get_error also looks at the
// thread's error queue. The two Want results are no errors: the caller waits for that readiness
// and repeats the call.
TlsStatus TlsConnection::StatusOf(int result) {
    // Copied before anything else can change errno.
    const int cause = errno;
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return TlsStatus::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsStatus::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return TlsStatus::Closed;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            if (cause == 0) return TlsStatus::Closed;  // the connection ended without close_notify
            error = std::strerror(cause);
            return TlsStatus::Failed;
        default:
            error = OpenSslReason();
            return TlsStatus::Failed;
    }
}

TlsStatus TlsConnection::Handshake() {
    if (ssl == nullptr) return TlsStatus::Failed;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(ssl);
    return result == 1 ? TlsStatus::Done : StatusOf(result);
}

bool TlsConnection::HandshakeDone() const { return ssl != nullptr && SSL_is_init_finished(ssl) == 1; }

TlsIo TlsConnection::Read(char* buffer, std::size_t size) {
    if (ssl == nullptr) return {TlsStatus::Failed, 0};
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl, buffer, size, &got);
    if (result == 1) return {TlsStatus::Done, got};
    return {StatusOf(result), 0};
}

// A Done result may cover fewer bytes than asked, so the caller goes on from the returned count.
// Even a write can answer WantRead.
TlsIo TlsConnection::Write(const char* data, std::size_t size) {
    if (ssl == nullptr) return {TlsStatus::Failed, 0};
    // Answered here, so that an empty write never reaches OpenSSL.
    if (size == 0) return {TlsStatus::Done, 0};
    ERR_clear_error();
    errno = 0;
    std::size_t wrote = 0;
    const int result = SSL_write_ex(ssl, data, size, &wrote);
    if (result == 1) return {TlsStatus::Done, wrote};
    return {StatusOf(result), 0};
}

TlsStatus TlsConnection::Shutdown() {
    if (ssl == nullptr) return TlsStatus::Failed;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_shutdown(ssl);
    // 0: our close_notify is sent; the peer's is not awaited (the socket is closed after it).
    if (result >= 0) return TlsStatus::Done;
    return StatusOf(result);
}

// Bytes already decrypted inside ssl are invisible to poll on the socket, so a reader that stopped
// early must ask here before it waits.
bool TlsConnection::Pending() const { return ssl != nullptr && SSL_pending(ssl) > 0; }

std::string TlsConnection::Protocol() const { return ssl != nullptr ? SSL_get_version(ssl) : ""; }

// A server cannot exist without a usable context: bad files throw here, whereas Reload reports
// them as text.
TlsServer::TlsServer(TlsFiles filesIn) : files(std::move(filesIn)) {
    std::string error;
    context = MakeContext(files, error);
    if (context == nullptr) throw std::runtime_error("--web-tls: " + error);
}

TlsServer::~TlsServer() { SSL_CTX_free(context); }

// The new context is complete before the old one is released, so a failed reload changes nothing
// and returns the reason.
std::string TlsServer::Reload() {
    std::string error;
    SSL_CTX* fresh = MakeContext(files, error);
    if (fresh == nullptr) return error + "; the certificate in use stays";
    // Connections made on the old context hold a reference of their own to it.
    SSL_CTX_free(context);
    context = fresh;
    return {};
}

std::unique_ptr<TlsConnection> TlsServer::Accept(int fd) const {
    return std::make_unique<TlsConnection>(context, fd);
}

std::string TlsServer::Describe() const {
    // The certificate is borrowed from the context and must not be freed here.
    X509* certificate = SSL_CTX_get0_certificate(context);
    if (certificate == nullptr) return "no certificate";
    std::string subject = "an unnamed certificate";
    BIO* text = BIO_new(BIO_s_mem());
    if (text != nullptr &&
        X509_NAME_print_ex(text, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253) >= 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(text, &data);
        if (length > 0) subject.assign(data, static_cast<std::size_t>(length));
    }
    // The bytes from BIO_get_mem_data belong to the BIO, so subject took its copy before this; a
    // null BIO is accepted.
    BIO_free(text);
    return subject + ", valid until " + Utc(X509_get0_notAfter(certificate));
}

}  // namespace frundak::console::tls
