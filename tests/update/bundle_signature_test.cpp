#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>

#include "tessaly/bundle_signature.h"
#include "tessaly/scan_bundle.h"
#include "tessaly/update_error.h"
#include "test_support.h"
#include "update_fixtures.h"

using namespace tessaly;

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const std::string team = "ABCDE12345";

// One key for the whole suite: making keys is the slow part.
const Update::PrivateKey& testKey() {
    static const Update::PrivateKey key = Update::PrivateKey::generate();
    return key;
}

const Update::PrivateKey& otherKey() {
    static const Update::PrivateKey key = Update::PrivateKey::generate();
    return key;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 0xf];
    }
    return out;
}

}  // namespace

class BundleSignatureTest : public testing::Test {
  protected:
    void SetUp() override { UpdateFixtures::makeBundle(bundle_); }

    void sign(const std::string& version = "1.2.0") {
        Update::signBundle(bundle_, testKey(), team, version);
    }

    std::string verify() { return Update::verifyBundle(bundle_, trust_); }

    // The detail of the bad-signature failure verifying gives; fails the test for anything else.
    std::string refusal() {
        try {
            const std::string version = verify();
            ADD_FAILURE() << "verified as version " << version;
        } catch (const UpdateFailure& e) {
            EXPECT_EQ(e.error(), UpdateError::badSignature) << e.what();
            return e.detail();
        }
        return {};
    }

    TestSupport::TempDir dir_;
    fs::path bundle_ = dir_ / "Tessaly.app";
    Update::Trust trust_{.publicKey = testKey().publicKey(), .team = team};
};

TEST_F(BundleSignatureTest, SignedBundleVerifiesAsItsVersion) {
    sign("1.2.0");
    EXPECT_EQ(verify(), "1.2.0");
}

TEST_F(BundleSignatureTest, SignatureFileIsTheListThenOneSignatureLine) {
    const Update::SignedList signedList = Update::signBundle(bundle_, testKey(), team, "2.0");
    const std::string text = readFile(bundle_ / "SIGNATURE");
    const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_EQ(Update::parseList(text.substr(0, lastLine)), signedList);
    const std::string line = text.substr(lastLine);
    EXPECT_EQ(line.size(), std::string("signature \n").size() + 128);
    EXPECT_TRUE(line.starts_with("signature ")) << line;
    std::vector<std::string> paths;
    for (const auto& entry : signedList.entries)
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"bin", "bin/tessaly", "lib", "lib/nested",
                                               "lib/nested/deep", "lib/nested/deep/data.bin",
                                               "share", "share/alias", "share/doc",
                                               "share/doc/README", "share/empty"}));
}

TEST_F(BundleSignatureTest, ListRecordsExecutableBitDigestAndLinkTarget) {
    const Update::SignedList list = Update::scanBundle(bundle_, team, "1");
    const auto find = [&](const std::string& path) {
        for (const auto& entry : list.entries)
            if (entry.path == path) return entry;
        ADD_FAILURE() << path << " not listed";
        return Update::SignedEntry{};
    };
    EXPECT_TRUE(find("bin/tessaly").executable);
    EXPECT_FALSE(find("share/doc/README").executable);
    EXPECT_EQ(find("share/alias").kind, Update::EntryKind::link);
    EXPECT_EQ(find("share/alias").linkTarget, "../bin/tessaly");
    EXPECT_EQ(find("share/empty").kind, Update::EntryKind::dir);
    // SHA-256 of "Read me.\n", as sha256sum gives it.
    EXPECT_EQ(hexOf(find("share/doc/README").sha256),
              "0378767b3aa93349bb79cdd0ba46bd5979bb7adfb8cbcfe2404097479935be50");
}

TEST_F(BundleSignatureTest, SigningAgainReplacesTheSignature) {
    sign("1.0");
    sign("1.1");
    EXPECT_EQ(verify(), "1.1");
    EXPECT_EQ(TestSupport::listNames(bundle_),
              (std::vector<std::string>{"SIGNATURE", "bin", "lib", "share"}));
}

TEST_F(BundleSignatureTest, HostileNamesSignAndVerify) {
    writeFile(bundle_ / "share/with space", "a");
    writeFile(bundle_ / "share/new\nline", "b");
    writeFile(bundle_ / "share/tab\t100%", "c");
    writeFile(bundle_ / "share/\xff\xfe", "d");
    fs::create_symlink("../with space", bundle_ / "share/doc/\xc3\xa9 link");
    sign();
    EXPECT_EQ(verify(), "1.2.0");
    writeFile(bundle_ / "share/new\nline", "changed");
    EXPECT_CONTAINS(refusal(), "new\nline: content changed");
}

TEST_F(BundleSignatureTest, LargeFileIsHashedToItsLastByte) {
    std::string big(3 << 20, 'x');
    writeFile(bundle_ / "lib/big", big);
    sign();
    EXPECT_EQ(verify(), "1.2.0");
    big.back() = 'y';
    writeFile(bundle_ / "lib/big", big);
    EXPECT_CONTAINS(refusal(), "lib/big: content changed");
}

TEST_F(BundleSignatureTest, LinkToAFolderInsideIsListedNotFollowed) {
    fs::create_symlink("../lib/nested", bundle_ / "share/nested");
    sign();
    const std::string text = readFile(bundle_ / "SIGNATURE");
    EXPECT_CONTAINS(text, "link ../lib/nested share/nested\n");
    EXPECT_EQ(text.find("share/nested/"), std::string::npos);
    EXPECT_EQ(verify(), "1.2.0");
}

// Each way a signed bundle can be wrong.

TEST_F(BundleSignatureTest, RefusesAnUnsignedBundle) {
    EXPECT_CONTAINS(refusal(), "not signed");
}

TEST_F(BundleSignatureTest, RefusesAnotherKey) {
    Update::signBundle(bundle_, otherKey(), team, "1.2.0");
    EXPECT_CONTAINS(refusal(), "not signed by the trusted key");
}

TEST_F(BundleSignatureTest, RefusesAnotherTeam) {
    Update::signBundle(bundle_, testKey(), "ABCDE12346", "1.2.0");
    EXPECT_CONTAINS(refusal(), "team ABCDE12346");
    Update::signBundle(bundle_, testKey(), "ABCDE1234", "1.2.0");
    EXPECT_CONTAINS(refusal(), "team ABCDE1234,");
}

TEST_F(BundleSignatureTest, RefusesAChangedSignature) {
    sign();
    std::string text = readFile(bundle_ / "SIGNATURE");
    char& digit = text[text.size() - 2];
    digit = digit == '0' ? '1' : '0';
    writeFile(bundle_ / "SIGNATURE", text);
    EXPECT_CONTAINS(refusal(), "not signed by the trusted key");
}

TEST_F(BundleSignatureTest, RefusesAListChangedToMatchAChangedFile) {
    sign();
    const std::string before = readFile(bundle_ / "SIGNATURE");
    writeFile(bundle_ / "share/doc/README", "Evil.\n");
    const std::string after = Update::writeList(Update::scanBundle(bundle_, team, "1.2.0"));
    writeFile(bundle_ / "SIGNATURE", after + before.substr(before.rfind("signature ")));
    EXPECT_CONTAINS(refusal(), "not signed by the trusted key");
}

TEST_F(BundleSignatureTest, RefusesAMalformedSignatureFile) {
    sign();
    const std::string text = readFile(bundle_ / "SIGNATURE");
    writeFile(bundle_ / "SIGNATURE", text.substr(0, text.size() - 1));
    EXPECT_CONTAINS(refusal(), "malformed");
    writeFile(bundle_ / "SIGNATURE", "");
    EXPECT_CONTAINS(refusal(), "malformed");
}

TEST_F(BundleSignatureTest, RefusesAFileChangedAfterSigning) {
    sign();
    writeFile(bundle_ / "bin/tessaly", "#!/bin/sh\necho evil\n");
    ::chmod((bundle_ / "bin/tessaly").c_str(), 0755);
    EXPECT_CONTAINS(refusal(), "bin/tessaly: content changed");
}

TEST_F(BundleSignatureTest, RefusesAFileAdded) {
    sign();
    writeFile(bundle_ / "bin/helper", "");
    EXPECT_CONTAINS(refusal(), "not signed: " + (bundle_ / "bin/helper").string());
}

TEST_F(BundleSignatureTest, RefusesAFileRemoved) {
    sign();
    fs::remove(bundle_ / "lib/nested/deep/data.bin");
    EXPECT_CONTAINS(refusal(),
                    "missing since signing: " + (bundle_ / "lib/nested/deep/data.bin").string());
}

TEST_F(BundleSignatureTest, RefusesAnEmptyFolderAdded) {
    sign();
    fs::create_directory(bundle_ / "plugins");
    EXPECT_CONTAINS(refusal(), "not signed: " + (bundle_ / "plugins").string());
}

TEST_F(BundleSignatureTest, RefusesAnEmptyFolderRemoved) {
    sign();
    fs::remove(bundle_ / "share/empty");
    EXPECT_CONTAINS(refusal(), "missing since signing");
}

TEST_F(BundleSignatureTest, RefusesTheExecutableBitChangedEitherWay) {
    sign();
    ::chmod((bundle_ / "bin/tessaly").c_str(), 0644);
    EXPECT_CONTAINS(refusal(), "bin/tessaly: no longer executable");
    ::chmod((bundle_ / "bin/tessaly").c_str(), 0755);
    EXPECT_EQ(verify(), "1.2.0");
    ::chmod((bundle_ / "share/doc/README").c_str(), 0744);
    EXPECT_CONTAINS(refusal(), "README: made executable");
}

TEST_F(BundleSignatureTest, IgnoresPermissionBitsOtherThanOwnerExecute) {
    sign();
    ::chmod((bundle_ / "share/doc/README").c_str(), 0600);
    EXPECT_EQ(verify(), "1.2.0");
}

TEST_F(BundleSignatureTest, RefusesALinkRepointed) {
    sign();
    fs::remove(bundle_ / "share/alias");
    fs::create_symlink("doc/README", bundle_ / "share/alias");
    EXPECT_CONTAINS(refusal(), "share/alias points to doc/README, signed as ../bin/tessaly");
}

TEST_F(BundleSignatureTest, RefusesAFileReplacedByALinkToTheSameContent) {
    fs::rename(bundle_ / "share/doc/README", bundle_ / "lib/README");
    sign();
    fs::rename(bundle_ / "lib/README", bundle_ / "share/doc/README");
    fs::create_symlink("../share/doc/README", bundle_ / "lib/README");
    EXPECT_CONTAINS(refusal(), "lib/README is a link, signed as a file");
}

TEST_F(BundleSignatureTest, RefusesAPlantedLinkLeadingOut) {
    sign();
    fs::create_symlink("/etc/passwd", bundle_ / "share/passwd");
    EXPECT_CONTAINS(refusal(), "could lead out of the bundle");
    fs::remove(bundle_ / "share/passwd");
    fs::create_symlink("../../..", bundle_ / "share/up");
    EXPECT_CONTAINS(refusal(), "could lead out of the bundle");
}

TEST_F(BundleSignatureTest, RefusesALinkLeadingOutEvenWhenSignedSo) {
    // What only a leaked key could sign: a list naming the link.
    Update::SignedList list = Update::scanBundle(bundle_, team, "1.2.0");
    Update::SignedEntry outside;
    outside.path = "share/passwd";
    outside.kind = Update::EntryKind::link;
    outside.linkTarget = "/etc/passwd";
    list.entries.push_back(outside);
    std::sort(list.entries.begin(), list.entries.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    const std::string text = Update::writeList(list);
    writeFile(bundle_ / "SIGNATURE", text + "signature " + hexOf(testKey().sign(text)) + "\n");
    fs::create_symlink("/etc/passwd", bundle_ / "share/passwd");
    EXPECT_CONTAINS(refusal(), "share/passwd -> /etc/passwd could lead out of the bundle");
}

TEST_F(BundleSignatureTest, RefusesAPlantedFifo) {
    sign();
    ASSERT_EQ(::mkfifo((bundle_ / "share/pipe").c_str(), 0644), 0);
    EXPECT_CONTAINS(refusal(), "is a fifo");
}

TEST_F(BundleSignatureTest, RefusesASignatureFileThatIsALink) {
    sign();
    fs::rename(bundle_ / "SIGNATURE", dir_ / "SIGNATURE");
    fs::create_symlink(dir_ / "SIGNATURE", bundle_ / "SIGNATURE");
    EXPECT_CONTAINS(refusal(), "SIGNATURE is a link");
}

TEST_F(BundleSignatureTest, RefusesABundleThatIsALink) {
    sign();
    fs::create_symlink(bundle_, dir_ / "Alias.app");
    try {
        Update::verifyBundle(dir_ / "Alias.app", trust_);
        ADD_FAILURE() << "verified through a link";
    } catch (const UpdateFailure& e) {
        EXPECT_EQ(e.error(), UpdateError::badSignature);
        EXPECT_CONTAINS(e.detail(), "not a folder");
    }
}

TEST_F(BundleSignatureTest, MissingBundleIsAFileSystemFailure) {
    EXPECT_THROW(Update::verifyBundle(dir_ / "Missing.app", trust_), std::system_error);
}

// What cannot be signed.

TEST_F(BundleSignatureTest, WillNotSignALinkLeadingOut) {
    fs::create_symlink("/usr/bin/env", bundle_ / "bin/env");
    EXPECT_THROW(sign(), Update::UnsignableBundle);
    fs::remove(bundle_ / "bin/env");
    fs::create_symlink("../../outside", bundle_ / "bin/up");
    EXPECT_THROW(sign(), Update::UnsignableBundle);
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ / "SIGNATURE")));
}

TEST_F(BundleSignatureTest, WillNotSignAFifo) {
    ASSERT_EQ(::mkfifo((bundle_ / "lib/pipe").c_str(), 0644), 0);
    EXPECT_THROW(sign(), Update::UnsignableBundle);
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ / "SIGNATURE")));
}

TEST_F(BundleSignatureTest, WillNotWriteThroughASignatureLink) {
    writeFile(dir_ / "victim", "keep");
    fs::create_symlink(dir_ / "victim", bundle_ / "SIGNATURE");
    EXPECT_THROW(sign(), Update::UnsignableBundle);
    EXPECT_EQ(readFile(dir_ / "victim"), "keep");
}

TEST_F(BundleSignatureTest, WillNotSignWithoutTeamOrVersion) {
    EXPECT_THROW(Update::signBundle(bundle_, testKey(), "", "1"), std::invalid_argument);
    EXPECT_THROW(Update::signBundle(bundle_, testKey(), team, ""), std::invalid_argument);
}

TEST(BuiltTrust, IsTheKeyAndTeamTheBuildWasConfiguredWith) {
    const Update::Trust trust = Update::builtTrust();
    EXPECT_EQ(Update::publicKeyHex(trust.publicKey), TESSALY_EXPECTED_PUBLIC_KEY);
    EXPECT_EQ(trust.team, TESSALY_EXPECTED_TEAM_ID);
}

TEST(SigningKey, PemRoundTripKeepsTheKey) {
    const std::string pem = testKey().pem();
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem;
    EXPECT_EQ(Update::PrivateKey::fromPem(pem).publicKey(), testKey().publicKey());
}

TEST(SigningKey, RefusesWhatIsNoEd25519Key) {
    EXPECT_THROW(Update::PrivateKey::fromPem("not a key"), std::runtime_error);
    EXPECT_THROW(Update::PrivateKey::fromPem(""), std::runtime_error);
}

TEST(SigningKey, SignatureFitsOnlyItsMessageAndKey) {
    const Update::Signature signature = testKey().sign("message");
    EXPECT_TRUE(Update::signatureIsValid(testKey().publicKey(), "message", signature));
    EXPECT_FALSE(Update::signatureIsValid(testKey().publicKey(), "massage", signature));
    EXPECT_FALSE(Update::signatureIsValid(otherKey().publicKey(), "message", signature));
}

TEST(SigningKey, PublicKeyHexRoundTripsInEitherCase) {
    const std::string hex = Update::publicKeyHex(testKey().publicKey());
    EXPECT_EQ(hex.size(), 64u);
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Update::parsePublicKey(upper), testKey().publicKey());
    EXPECT_FALSE(Update::parsePublicKey(hex.substr(1)));
    EXPECT_FALSE(Update::parsePublicKey(hex + "0"));
    EXPECT_FALSE(Update::parsePublicKey(std::string(64, 'g')));
}

TEST(SigningKey, KeyFileIsNewAndTheOwnersOnly) {
    TestSupport::TempDir dir;
    const Update::KeyPair pair = Update::makeKeyPair();
    Update::writePrivateKeyFile(dir / "key.pem", pair.privateKeyPem);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "key.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Update::publicKeyHex(Update::readPrivateKey(dir / "key.pem").publicKey()),
              pair.publicKeyHex);
    EXPECT_THROW(Update::writePrivateKeyFile(dir / "key.pem", "other"), std::system_error);
    EXPECT_EQ(readFile(dir / "key.pem"), pair.privateKeyPem);
    EXPECT_EQ(TestSupport::listNames(dir.path()), std::vector<std::string>{"key.pem"});
}
