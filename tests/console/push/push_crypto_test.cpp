#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "codec/json_text.h"
#include "push/base64url.h"
#include "push/message_encryption.h"
#include "push/p256.h"
#include "push/vapid.h"
#include "temp_folder.h"

namespace frundak::console::push {
namespace {

std::string Decoded(std::string_view text) {
    const std::optional<std::string> bytes = FromBase64Url(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or("");
}

TEST(Base64Url, EncodesWithoutPaddingAndRefusesWhatNoEncodingMakes) {
    EXPECT_EQ(Base64Url(""), "");
    EXPECT_EQ(Base64Url("f"), "Zg");
    EXPECT_EQ(Base64Url("fo"), "Zm8");
    EXPECT_EQ(Base64Url("foo"), "Zm9v");
    EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
    EXPECT_EQ(Decoded("-_8"), "\xfb\xff");
    EXPECT_EQ(Decoded("Zm8="), "fo");  // padding, as some browsers' JSON carries it
    for (std::string_view bad : {"Zm9v+", "Zm/v", "Z", "Zm9vZ", "Zm 9v"})
        EXPECT_FALSE(FromBase64Url(bad).has_value()) << bad;
}

// RFC 8291, Appendix A: the example message, with the sender's key and salt the RFC gives.
TEST(MessageEncryption, GivesTheExampleOfTheStandardByteForByte) {
    const P256Key sender = P256Key::FromRaw(
        Decoded("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"),
        Decoded("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8"));
    const std::string body = EncryptMessageWith(
        "When I grow up, I want to be a watermelon",
        Decoded("BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4"),
        Decoded("BTBZMqHH6r4Tts7J_aSIgg"), sender, Decoded("DGv6ra1nlYgDCS1FRnbzlw"));
    EXPECT_EQ(
        Base64Url(body),
        "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzA"
        "C8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
}

TEST(MessageEncryption, GivesEachMessageAKeyAndSaltOfItsOwnAndRefusesBadKeys) {
    const P256Key browser = P256Key::Generate();
    const std::string auth(16, 'a');
    const std::string first = EncryptMessage("page", browser.PublicPoint(), auth);
    const std::string second = EncryptMessage("page", browser.PublicPoint(), auth);
    ASSERT_EQ(first.size(), 86 + 4 + 1 + 16u);               // header, text, delimiter, tag
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));    // salt
    EXPECT_NE(first.substr(21, 65), second.substr(21, 65));  // the sender's one-off key

    std::string offCurve = browser.PublicPoint();
    offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
    EXPECT_FALSE(IsP256PublicPoint(offCurve));
    EXPECT_THROW(EncryptMessage("page", offCurve, auth), std::runtime_error);
    EXPECT_THROW(EncryptMessage("page", browser.PublicPoint(), "short"), std::runtime_error);
    EXPECT_THROW(EncryptMessage(std::string(kMostPlaintext + 1, 'x'), browser.PublicPoint(), auth),
                 std::runtime_error);
}

// What a push service does with the token: split it, check the signature with the key it names, read
// the claims.
struct Token {
    std::string header, claims, signature, publicKey;
};

Token ReadAuthorization(const std::string& authorization) {
    Token token;
    const std::string prefix = "vapid t=";
    EXPECT_EQ(authorization.rfind(prefix, 0), 0u);
    const std::size_t keyAt = authorization.find(", k=");
    const std::string jwt = authorization.substr(prefix.size(), keyAt - prefix.size());
    token.publicKey = Decoded(authorization.substr(keyAt + 4));
    const std::size_t first = jwt.find('.');
    const std::size_t second = jwt.find('.', first + 1);
    token.header = Decoded(jwt.substr(0, first));
    token.claims = Decoded(jwt.substr(first + 1, second - first - 1));
    token.signature = Decoded(jwt.substr(second + 1));
    // The signature over "header.claims" with the public key, through OpenSSL's verifier.
    const std::string signedPart = jwt.substr(0, second);
    EXPECT_EQ(token.signature.size(), 64u);
    ECDSA_SIG* signature = ECDSA_SIG_new();
    ECDSA_SIG_set0(
        signature, BN_bin2bn(reinterpret_cast<const unsigned char*>(token.signature.data()), 32, nullptr),
        BN_bin2bn(reinterpret_cast<const unsigned char*>(token.signature.data()) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    EVP_PKEY* key = nullptr;
    {
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string("group", const_cast<char*>("prime256v1"), 0),
            OSSL_PARAM_construct_octet_string("pub", token.publicKey.data(), token.publicKey.size()),
            OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        EXPECT_EQ(EVP_PKEY_fromdata_init(context), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params), 1);
        EVP_PKEY_CTX_free(context);
    }
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key), 1);
    EXPECT_EQ(EVP_DigestVerify(digest, der, static_cast<std::size_t>(derLength),
                               reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()),
              1)
        << "the token's signature does not verify";
    EVP_MD_CTX_free(digest);
    EVP_PKEY_free(key);
    OPENSSL_free(der);
    return token;
}

TEST(VapidToken, IsSignedByTheBoardsKeyForThePushServicesOrigin) {
    const P256Key key = P256Key::Generate();
    const Token token = ReadAuthorization(
        VapidAuthorization(key, "https://push.example.net", "mailto:sysop@bbs.example", 1900000000));
    EXPECT_EQ(token.publicKey, key.PublicPoint());
    EXPECT_EQ(token.header, R"({"typ":"JWT","alg":"ES256"})");
    EXPECT_EQ(token.claims,
              R"({"aud":"https://push.example.net","exp":1900000000,"sub":"mailto:sysop@bbs.example"})");
}

TEST(VapidToken, EscapesWhatTheContactHoldsSoItCannotAddClaims) {
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    const Token token = ReadAuthorization(
        VapidAuthorization(P256Key::Generate(), "https://p.example", "mailto:x\",\"exp\":1", 1));
    EXPECT_EQ(token.claims, R"({"aud":"https://p.example","exp":1,"sub":"mailto:x\",\"exp\":1"})");
}

TEST(PushOrigin, IsTheEndpointsSchemeHostAndPortAndOnlyHttpsOrThisMachine) {
    struct Case {
        const char* endpoint;
        const char* origin;  // null: refused
    };
    for (const Case& c : {Case{"https://fcm.googleapis.com/fcm/send/abc:def", "https://fcm.googleapis.com"},
                          Case{"https://push.example:8443/x", "https://push.example:8443"},
                          Case{"https://push.example:443/x", "https://push.example"},
                          Case{"http://127.0.0.1:4000/push/1", "http://127.0.0.1:4000"},
                          Case{"http://push.example/x", nullptr}, Case{"ftp://push.example/x", nullptr},
                          Case{"https://user:secret@push.example/x", nullptr}, Case{"not a url", nullptr},
                          Case{"", nullptr}}) {
        const std::optional<std::string> origin = PushOrigin(c.endpoint);
        if (c.origin == nullptr) {
            EXPECT_FALSE(origin.has_value()) << c.endpoint;
        } else {
            EXPECT_EQ(origin.value_or("(refused)"), c.origin) << c.endpoint;
        }
    }
}

TEST(VapidKeyFile, IsMadeOnceAt0600AndThenReadAsItIs) {
    e2e::TempFolder folder;
    const VapidKeyLoad made = LoadOrMakeVapidKey(folder.String());
    ASSERT_TRUE(made.key) << made.error;
    EXPECT_TRUE(made.made);
    struct stat status {};
    ASSERT_EQ(stat((folder.Path() / kVapidKeyFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const VapidKeyLoad again = LoadOrMakeVapidKey(folder.String());
    ASSERT_TRUE(again.key) << again.error;
    EXPECT_FALSE(again.made);
    EXPECT_EQ(again.key->PublicPoint(), made.key->PublicPoint());
}

TEST(VapidKeyFile, OneThatOthersMayReadOrThatHoldsNoKeyIsRefusedAndKept) {
    e2e::TempFolder folder;
    const std::filesystem::path path = folder.Path() / kVapidKeyFile;
    ASSERT_TRUE(LoadOrMakeVapidKey(folder.String()).key);
    chmod(path.c_str(), 0644);
    VapidKeyLoad load = LoadOrMakeVapidKey(folder.String());
    EXPECT_FALSE(load.key);
    EXPECT_NE(load.error.find("is readable by others; make it 0600"), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(path.string()), std::string::npos) << load.error;

    const std::filesystem::path damaged = folder.Write("other/" + std::string(kVapidKeyFile), "no key\n");
    chmod(damaged.c_str(), 0600);
    load = LoadOrMakeVapidKey(damaged.parent_path().string());
    EXPECT_FALSE(load.key);
    EXPECT_EQ(e2e::ReadFile(damaged), "no key\n");
}

}  // namespace
}  // namespace frundak::console::push
