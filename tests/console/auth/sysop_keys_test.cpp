// The sysop's SSH keys: lines read or left out by number, fingerprints as OpenSSH prints them, a key
// offered found in the list.
#include "auth/sysop_keys.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "temp_folder.h"

namespace frundak::console::auth {
namespace {

using e2e::TempFolder;

constexpr char kAnnKey[] = "AAAAC3NzaC1lZDI1NTE5AAAAIMGuv3JD2c2Ju7QEy8lmDxxr9RzO6Y0ZhhKXXtMiKWnP";
// This belongs to kAnnKey and has to change with it. A fixed value checks the fingerprint without
// asking the library that computes it.
constexpr char kAnnFingerprint[] = "SHA256:VJPoRRf75T+aHptnGSN2tcJUEn811PGBwF8xvXcEJV8";

using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, decltype(&ssh_key_free)>;

// Bits matter only for types of variable size such as RSA; 0 is passed for the others. The
// returned Key owns the libssh handle and frees it with ssh_key_free.
Key Generated(ssh_keytypes_e type, int bits = 0) {
    ssh_key key = nullptr;
    // EXPECT is used because ASSERT returns without a value and so compiles only in functions
    // returning void.
    EXPECT_EQ(ssh_pki_generate(type, bits, &key), SSH_OK);
    return Key(key, &ssh_key_free);
}

// The key is only borrowed. The text is allocated by libssh, so it is copied into a string and
// then released with libssh's own ssh_string_free_char.
std::string Base64Of(ssh_key key) {
    char* text = nullptr;
    EXPECT_EQ(ssh_pki_export_pubkey_base64(key, &text), SSH_OK);
    std::string base64 = text;
    ssh_string_free_char(text);
    return base64;
}

TEST(SysopKeys, ReadTypeKeyAndCommentAndTheFingerprintOpenSshPrints) {
    const SysopKeys keys = ParseSysopKeys(std::string("# the sysop's phone\n\n  ssh-ed25519 ") + kAnnKey +
                                          "  ann@phone  (old)\r\n");
    EXPECT_TRUE(keys.notes.empty());
    ASSERT_EQ(keys.keys.size(), 1u);
    // Comment and blank lines are skipped but still counted, so the number is the one an editor
    // shows.
    EXPECT_EQ(keys.keys[0].line, 3);
    EXPECT_EQ(keys.keys[0].type, "ssh-ed25519");
    EXPECT_EQ(keys.keys[0].base64, kAnnKey);
    // The blanks in front of the comment and the carriage return behind it are dropped, while the
    // two spaces inside it stay.
    EXPECT_EQ(keys.keys[0].comment, "ann@phone  (old)");
    EXPECT_EQ(keys.keys[0].fingerprint, kAnnFingerprint);
}

TEST(SysopKeys, LeaveOutAndNumberEveryLineThatIsNoPlainKey) {
    const std::string ann = kAnnKey;
    const std::string text = "ssh-ed25519 " + ann + " good\n" +                                // 1
                             "from=\"10.0.0.0/8\",no-pty ssh-ed25519 " + ann + " limited\n" +  // 2
                             "command=\"echo a b\" ssh-ed25519 " + ann + "\n" +                // 3
                             "ssh-rsa " + ann + " wrong type\n" +                              // 4
                             "ssh-ed25519 " + ann.substr(0, 30) + "!!\n" +                     // 5
                             "ssh-ed25519\n" +                                                 // 6
                             "ssh-dss AAAAB3NzaC1kc3MAAACBAP\n" +                              // 7
                             "hello world\n" +                                                 // 8
                             "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMGu\n";                     // 9
    const SysopKeys keys = ParseSysopKeys(text);
    // A bad line costs only itself here: the good key stays, and each of the other eight lines
    // leaves a note. The sysops file, by contrast, is refused as a whole.
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(keys.keys[0].comment, "good");
    struct Expected {
        int line;
        const char* text;
    };
    const Expected expected[] = {
        {2, "options before the key (from=\"10.0.0.0/8\",no-pty) are not taken, so neither is the key"},
        {3, "options before the key (command=\"echo a b\") are not taken, so neither is the key"},
        {4, "the line says ssh-rsa but the key is ssh-ed25519"},
        {5, "the key's base64 is damaged"},
        {6, "the key's base64 is missing after ssh-ed25519"},
        {7, "not a key type the board takes: ssh-dss"},
        {8, "expected TYPE BASE64 [COMMENT]"},
        {9, "the key cannot be read (libssh refuses it)"},
    };
    // The sizes must agree before the loop, which indexes the notes by the expected entries; hence
    // ASSERT and not EXPECT.
    ASSERT_EQ(keys.notes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(keys.notes[i].line, expected[i].line);
        EXPECT_EQ(keys.notes[i].text, expected[i].text);
    }
}

TEST(SysopKeys, FingerprintEveryKeyTypeAsSshKeygenDoes) {
    TempFolder folder{"frundak-auth"};
    std::string listed;
    std::vector<Key> made;
    // One key of each kind, generated anew on each run. The listed lines keep this order without
    // comments or blanks, so made[i] and keys.keys[i] are the same key below.
    made.push_back(Generated(SSH_KEYTYPE_ED25519));
    made.push_back(Generated(SSH_KEYTYPE_ECDSA_P256));
    made.push_back(Generated(SSH_KEYTYPE_RSA, 2048));
    for (const Key& key : made)
        listed +=
            std::string(ssh_key_type_to_char(ssh_key_type(key.get()))) + " " + Base64Of(key.get()) + "\n";
    // Mode 0644 is enough, as public keys may be read by anyone and only writing by others is
    // refused.
    const std::string path = folder.Write(kSysopKeysFile, listed, 0644);
    const SysopKeys keys = LoadSysopKeys(path);
    ASSERT_EQ(keys.error, "");
    ASSERT_EQ(keys.keys.size(), 3u);
    // Standard error is joined to the output, so that when ssh-keygen fails its message ends up in
    // the text of the skip.
    FILE* keygen = popen(("ssh-keygen -lf '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(keygen, nullptr);
    std::string printed;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, keygen) != nullptr) printed += buffer;
    // The output is read to its end before pclose gives the exit status. A missing ssh-keygen
    // makes the shell return a nonzero status, which skips the comparison instead of failing it.
    if (pclose(keygen) != 0) GTEST_SKIP() << "ssh-keygen cannot run here: " << printed;
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(keys.keys[i].fingerprint, KeyFingerprint(made[i].get()));
        // The spaces on both sides make the fingerprint match as a whole field of the printed
        // line, not as part of a longer one.
        EXPECT_NE(printed.find(" " + keys.keys[i].fingerprint + " "), std::string::npos) << printed;
        // The result points into the list itself, so it is valid only as long as keys lives and
        // its vector is not changed.
        EXPECT_EQ(FindSysopKey(keys, made[i].get()), &keys.keys[i]);
    }
}

TEST(SysopKeys, FindNoKeyThatIsNotListed) {
    const SysopKeys keys = ParseSysopKeys(std::string("ssh-ed25519 ") + kAnnKey + "\n");
    // The other key has the same type as the listed one, so a match on the type alone would be
    // caught here.
    const Key other = Generated(SSH_KEYTYPE_ED25519);
    EXPECT_EQ(FindSysopKey(keys, other.get()), nullptr);
    // A null key is allowed and simply matches nothing.
    EXPECT_EQ(FindSysopKey(keys, nullptr), nullptr);
}

TEST(SysopKeys, AreRefusedWholeWhenOthersMayWriteTheFile) {
    TempFolder folder{"frundak-auth"};
    EXPECT_EQ(LoadSysopKeys(SysopKeysPath(folder.String())).keys.size(), 0u);  // no file: no key, no error
    EXPECT_EQ(LoadSysopKeys(SysopKeysPath(folder.String())).error, "");
    // The line holds a good key, so only the group's write bit can be the reason for refusing it.
    // Whoever can write this file could add a key of their own, and so no key in it is taken.
    const std::string path = folder.Write(kSysopKeysFile, std::string("ssh-ed25519 ") + kAnnKey + "\n", 0664);
    const SysopKeys keys = LoadSysopKeys(path);
    EXPECT_EQ(keys.error, path + ": is writable by others; make it 0644");
    EXPECT_TRUE(keys.keys.empty());
}

}  // namespace
}  // namespace frundak::console::auth
