// klarvex-keygen and the key file: what keygen writes (and refuses to
// overwrite), its options, how the key file is read, and klarvex-keycheck,
// which turns a key file into the header of a build with its own key.

#define OPENSSL_SUPPRESS_DEPRECATED
#include "support/openssl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ecc.h"
#include "keyfile.h"
#include "nn.h"
#include "pem.h"
#include "support/hex.h"
#include "support/process.h"

namespace klarvex {
namespace {

using test::hex;
using test::Result;
using test::TempDir;
namespace fs = std::filesystem;

// A key pair (self-generated with klarvex-keygen; Q = d*G checked apart from
// the library) and the public key of another (the demonstration key's).
const char* const D = "1c094787a936715074e5fc496e094ab5";
const char* const QX = "8292d89e2e4d07186e4f37a44ad5c15b";
const char* const QY = "475e0fc40e0e0e1982ac2aac62d290c4";
const char* const OTHER_QX = "110a919a534ed91c54d2b080f5ee5bb6";
const char* const OTHER_QY = "c3ecd72833b5961eff36f0feb2a9d7da";

std::string key_text(const std::string& d, const std::string& x, const std::string& y) {
    return "d:   " + d + "\nQ.x: " + x + "\nQ.y: " + y + "\n";
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(KeygenTool, WritesAFreshKeyPair) {
    TempDir dir;
    ecc_init();
    std::string d_seen;
    for (const char* name : {"one.key", "two.key"}) {
        Result r = test::run(dir, KLARVEX_KEYGEN_PATH, {(dir / name).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(mode_of(dir / name), 0600u);

        std::string text = test::slurp(dir / name), error;
        cli::KeyPair kp;
        ASSERT_TRUE(cli::parse_key_file(&kp, text, &error)) << error << "\n" << text;
        EXPECT_EQ(cli::check_key_pair(kp), nullptr);
        EXPECT_EQ(r.out, hex(kp.x, 16) + hex(kp.y, 16) + "\n");
        EXPECT_NE(hex(kp.d, 16), d_seen);
        d_seen = hex(kp.d, 16);
        // Plain text: comment lines, then one labelled line per value.
        EXPECT_NE(text.find("\nd:   " + d_seen + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nQ.x: " + r.out.substr(0, 32) + "\nQ.y: " + r.out.substr(32)),
                  std::string::npos)
            << text;
#if KLARVEX_HAVE_OPENSSL
        EXPECT_EQ(hex(test::public_key(kp.d).data(), 32) + "\n", r.out);  // OpenSSL's d*G
#endif
        // KEYFILE.pub: the same public key as PEM, readable by all.
        EXPECT_EQ(mode_of(dir / (std::string(name) + ".pub")), 0644u);
        char pem[cli::PUBLIC_KEY_PEM_MAX];
        EXPECT_EQ(test::slurp(dir / (std::string(name) + ".pub")),
                  std::string(pem, cli::public_key_pem(pem, kp.x, kp.y)));
    }
}

TEST(KeygenTool, NeverOverwritesAndReportsFailures) {
    TempDir dir;
    fs::path existing = dir / "existing.key";
    std::ofstream(existing) << "precious\n";
    Result r = test::run(dir, KLARVEX_KEYGEN_PATH, {existing.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "=> " + existing.string() + " already exists: not overwritten\n");
    EXPECT_EQ(test::slurp(existing), "precious\n");

    // A dangling symlink is not followed: its target is not created.
    fs::path link = dir / "link.key";
    fs::create_symlink(dir / "target.key", link);
    r = test::run(dir, KLARVEX_KEYGEN_PATH, {link.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "target.key"));

    r = test::run(dir, KLARVEX_KEYGEN_PATH, {(dir / "no/such/dir.key").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("=> cannot create ", 0), 0u) << r.err;

    // The public key cannot be printed: the key file stays, and says it.
    for (test::Out out : {test::Out::DevFull, test::Out::ClosedPipe}) {
        const fs::path key = dir / (std::to_string(static_cast<int>(out)) + ".key");
        r = test::run(dir, KLARVEX_KEYGEN_PATH, {key.string()}, {out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "=> " + key.string() + " written, but the public key could not be printed\n");
        EXPECT_TRUE(fs::exists(key));  // the key itself was written
    }

    // KEYFILE.pub exists: KEYFILE is not written either.
    std::ofstream(dir / "pub-only.key.pub") << "precious\n";
    r = test::run(dir, KLARVEX_KEYGEN_PATH, {(dir / "pub-only.key").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "=> " + (dir / "pub-only.key.pub").string() + " already exists: not overwritten\n");
    EXPECT_FALSE(fs::exists(dir / "pub-only.key"));

    // A message of more than 8 KiB, over two lines: each begins with "=> ".
    const std::string name = std::string(9000, 'x') + "\nname.key";
    r = test::run(dir, KLARVEX_KEYGEN_PATH, {(dir / name).string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "=> cannot create " + (dir / std::string(9000, 'x')).string() +
                         "\n=> name.key: File name too long\n");
}

TEST(KeyFile, ParsesWhatPeopleWriteAndNamesWhatIsWrong) {
    const std::string good = key_text(D, QX, QY);
    cli::KeyPair want;
    std::string error;
    ASSERT_TRUE(cli::parse_key_file(&want, good, &error)) << error;
    EXPECT_EQ(hex(want.d, 16), D);
    EXPECT_EQ(hex(want.x, 16), QX);
    EXPECT_EQ(hex(want.y, 16), QY);

    const std::string also_good[] = {
        "# comment\n\n" + good + "\n# trailing comment",
        "Q.y:" + std::string(QY) + "\r\nd:\t" + D + " \r\nQ.x: " + QX,  // any order, CRLF, no \n
        key_text("1C094787A936715074E5FC496E094AB5", QX, QY),
    };
    for (const std::string& text : also_good) {
        cli::KeyPair kp;
        EXPECT_TRUE(cli::parse_key_file(&kp, text, &error)) << error << "\n" << text;
        EXPECT_EQ(std::memcmp(&kp, &want, sizeof kp), 0) << text;
    }

    struct {
        std::string text, error;
    } bad[] = {
        {"", "no d line"},
        {"d: " + std::string(D) + "\nQ.x: " + QX + "\n", "no Q.y line"},
        {good + "d: " + D + "\n", "line 4: d is given twice"},
        {key_text(std::string(D).substr(1), QX, QY), "line 1: d must be 32 hexadecimal digits"},
        {key_text(D, std::string(QX) + "0", QY), "line 2: Q.x must be 32 hexadecimal digits"},
        {key_text(D, QX, "475e0gc40e0e0e1982ac2aac62d290c4"), "line 3: Q.y must be 32"},
        {key_text(D, QX, std::string(QY) + " # note"), "line 3: Q.y must be 32"},
        {"D: " + std::string(D) + "\n" + good, "line 1: expected \"d:\""},
        {" d: " + std::string(D) + "\n", "line 1: expected"},
        {"# a key\n" + std::string(D) + "\n", "line 2: expected"},
        {"-----BEGIN EC PRIVATE KEY-----\n", "line 1: expected"},
    };
    for (const auto& c : bad) {
        cli::KeyPair kp;
        error.clear();
        EXPECT_FALSE(cli::parse_key_file(&kp, c.text, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << "\n" << c.text;
    }
}

// klarvex-keycheck writes the header from a good key file (owner-only, like
// the key file) and refuses, without writing it, every file that does not
// hold a key pair with 1 <= d <= n-1 and Q = d*G.
TEST(KeyFile, KeycheckWritesTheHeaderOnlyForAKeyPair) {
    TempDir dir;
    fs::path key = dir / "k.key", header = dir / "key.h";
    std::ofstream(key) << key_text(D, QX, QY);
    Result r = test::run(dir, KLARVEX_KEYCHECK_PATH, {key.string(), header.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(header), 0600u);
    std::string h = test::slurp(header);
    EXPECT_NE(h.find("key[16] = {0x1c, 0x09, 0x47, 0x87,"), std::string::npos) << h;
    EXPECT_NE(h.find("keyx[16] = {0x82, 0x92,"), std::string::npos) << h;
    EXPECT_NE(h.find("0x90, 0xc4};"), std::string::npos) << h;

    const std::string n = "3fffffff7fffffffbe0024720613b5a3";
    struct {
        std::string text, error;
    } bad[] = {
        {key_text(D, QX, std::string(QY).substr(2)), "line 3: Q.y must be 32 hexadecimal digits"},
        {key_text(std::string(32, '0'), QX, QY), "d is zero"},
        {key_text(n, QX, QY), "d is not below the group order n"},
        {key_text(std::string(32, 'f'), QX, QY), "d is not below the group order n"},
        {key_text(D, OTHER_QX, OTHER_QY), "Q is not d*G"},
        {key_text(D, QY, QX), "Q is not d*G"},
    };
    for (const auto& c : bad) {
        fs::remove(header);
        std::ofstream(key, std::ios::trunc) << c.text;
        r = test::run(dir, KLARVEX_KEYCHECK_PATH, {key.string(), header.string()});
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(
            r.err.rfind("klarvex-keycheck: error: key file " + key.string() + ": " + c.error, 0),
            0u)
            << r.err;
        EXPECT_FALSE(fs::exists(header)) << c.text;
    }
    r = test::run(dir, KLARVEX_KEYCHECK_PATH, {(dir / "missing.key").string(), header.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be opened"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace klarvex

#if !KLARVEX_HAVE_OPENSSL
KLARVEX_OPENSSL_SKIPPED(KeygenToolOpenSsl)
#endif
