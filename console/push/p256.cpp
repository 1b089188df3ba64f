/*
 * Wraps an OpenSSL P-256 key pair: made new, read from PEM or built from raw values, then used to
 * sign, to agree on a secret or to give out its PEM and public point. P256Key owns one EVP_PKEY
 * and passes it on by moving, while the other OpenSSL objects are freed by unique_ptr on every
 * path, thrown errors included. Points from outside go through FromParams and then OnCurve, both
 * in SharedSecret and in IsP256PublicPoint.
 */
#include "push/p256.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <utility>

namespace frundak::console::push {
namespace {

constexpr char kCurve[] = "prime256v1";

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("P-256: ") + what); }

// With the free function as a template argument the deleter has no state, so these unique_ptrs
// need no function pointer passed when they are made.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* value) const { Free(value); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Bignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// A key from parameters: the public point alone, or with the private scalar.
EVP_PKEY* FromParams(std::string_view point, std::string_view secret) {
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    // Declared out here because the builder only keeps a pointer to the number until
    // OSSL_PARAM_BLD_to_param has run; inside the `if` it would be freed too early.
    Bignum scalar;
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        Fail("cannot build the key's parameters");
    if (!secret.empty()) {
        scalar.reset(BN_bin2bn(Bytes(secret), static_cast<int>(secret.size()), nullptr));
        if (!scalar || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()))
            Fail("cannot build the key's parameters");
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, secret.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                          params.get()) <= 0)
        return nullptr;
    return key;
}

// A point that merely has the right length may lie off the curve; OpenSSL's public check says.
bool OnCurve(EVP_PKEY* key) {
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return context && EVP_PKEY_public_check(context.get()) == 1;
}

// The type is asked first, as only an EC key can have the group name wanted here. A name too long
// for the buffer makes the query fail, and the key counts as another curve.
bool IsP256(EVP_PKEY* key) {
    char group[32] = {};
    std::size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) ==
               1 &&
           std::string_view(group, length) == kCurve;
}

}  // namespace

// Takes ownership: the pointer must not be freed by the caller afterwards.
P256Key::P256Key(EVP_PKEY* keyValue) : key(keyValue) {}

P256Key::~P256Key() { EVP_PKEY_free(key); }

// The source is left with null, which EVP_PKEY_free ignores, so the key is freed once. Such an
// object is only fit to be destroyed or assigned to.
P256Key::P256Key(P256Key&& other) noexcept : key(std::exchange(other.key, nullptr)) {}

P256Key& P256Key::operator=(P256Key&& other) noexcept {
    // Swapping hands the old key to `other`, whose destructor frees it, and makes assignment to
    // itself harmless.
    std::swap(key, other.key);
    return *this;
}

P256Key P256Key::Generate() {
    EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve);
    if (made == nullptr) Fail("cannot make a key");
    return P256Key(made);
}

// Text that holds no readable private key and a key of another type or curve both give nullopt;
// only a failure to make the BIO throws.
std::optional<P256Key> P256Key::FromPem(std::string_view pem) {
    // The BIO reads straight from the caller's buffer without copying it, so it must not outlive
    // this call.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) Fail("out of memory");
    EVP_PKEY* read = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (read == nullptr) return std::nullopt;
    if (!IsP256(read)) {
        // `read` is still a bare pointer here, with no owner that would free it on return.
        EVP_PKEY_free(read);
        return std::nullopt;
    }
    return P256Key(read);
}

// Unlike FromPem, values that OpenSSL rejects throw here.
P256Key P256Key::FromRaw(std::string_view secret, std::string_view publicPoint) {
    EVP_PKEY* made = FromParams(publicPoint, secret);
    if (made == nullptr) Fail("not a key pair");
    return P256Key(made);
}

std::string P256Key::Pem() const {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the PEM holds the private key unencrypted.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("cannot write the key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and goes with it at the return; the string is a copy.
    return std::string(data, static_cast<std::size_t>(length));
}

// The length is checked as well as the result: a point in compressed form, 33 bytes, would
// otherwise come back padded with zeros.
std::string P256Key::PublicPoint() const {
    std::string point(kP256PublicSize, '\0');
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char*>(point.data()), point.size(),
                                        &length) != 1 ||
        length != kP256PublicSize)
        Fail("cannot read the public key");
    return point;
}

// Signs in two calls: the first, without a buffer, gives the largest size the signature can have,
// the second writes it and sets `length` to the size really used. OpenSSL hashes the message with
// SHA-256 itself, so callers pass the message and not a digest.
std::string P256Key::SignEs256(std::string_view message) const {
    DigestContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, Bytes(message), message.size()) != 1)
        Fail("cannot sign");
    std::string der(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, Bytes(message),
                       message.size()) != 1)
        Fail("cannot sign");
    // OpenSSL gives the signature in DER; JWS wants r and s side by side (RFC 7518, 3.4).
    const unsigned char* cursor = Bytes(der);
    // Parsed with `length`, not der.size(), since the DER form is often shorter than the size
    // first reported. d2i_ECDSA_SIG moves the cursor on, which is why it gets a variable of its
    // own.
    Signature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!signature) Fail("cannot read the signature");
    std::string raw(2 * kP256SecretSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // DER drops leading zeros, but the raw form has fixed halves. BN_bn2binpad pads on the left,
    // so an r of 31 bytes gets one zero in front and s still starts at byte 32.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, kP256SecretSize) < 0 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + kP256SecretSize, kP256SecretSize) < 0)
        Fail("cannot read the signature");
    return raw;
}

// ECDH: the result is the raw x coordinate of the shared point, the same for both sides, and is
// meant as input to a key derivation such as Hkdf, not as a key itself.
std::string P256Key::SharedSecret(std::string_view peerPoint) const {
    Pkey peer(FromParams(peerPoint, {}));
    if (!peer || !OnCurve(peer.get())) Fail("the peer's key is no P-256 point");
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    std::size_t length = 0;
    // The derive call without a buffer only asks for the size; the one below writes the secret,
    // and the resize trims it to what was written.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), nullptr, &length) != 1)
        Fail("cannot agree on a secret");
    std::string secret(length, '\0');
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1)
        Fail("cannot agree on a secret");
    secret.resize(length);
    return secret;
}

bool IsP256PublicPoint(std::string_view point) {
    // The size test comes first, so point[0] is not read from an empty view. 0x04 marks the
    // uncompressed form, x and y in full; only then is the costlier curve check made.
    if (point.size() != kP256PublicSize || point[0] != 0x04) return false;
    Pkey key(FromParams(point, {}));
    return key && OnCurve(key.get());
}

}  // namespace frundak::console::push
