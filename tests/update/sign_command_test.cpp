#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "update_fixtures.h"

using namespace tessaly;

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::RunResult;
using TestSupport::writeFile;

class SignCommandTest : public testing::Test {
  protected:
    void SetUp() override { UpdateFixtures::makeBundle(bundle_); }

    RunResult run(const std::vector<std::string>& args) {
        auto r = TestSupport::runProgram(TESSALY_SIGN_PATH, args);
        EXPECT_NE(r.exitCode, -1) << "tessaly-sign crashed or hung; stderr: " << r.err;
        return r;
    }

    // The public key's hex, from a new key written to key_.
    std::string keygen() {
        const RunResult r = run({"keygen", key_.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.size(), 65u) << r.out;
        return r.out.substr(0, 64);
    }

    TestSupport::TempDir dir_;
    fs::path key_ = dir_ / "vendor.pem";
    fs::path bundle_ = dir_ / "Tessaly.app";
};

TEST_F(SignCommandTest, KeygenWritesAnOwnerOnlyKeyAndPrintsItsPublicHalf) {
    const std::string hex = keygen();
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    struct stat st {};
    ASSERT_EQ(::stat(key_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(readFile(key_).starts_with("-----BEGIN PRIVATE KEY-----\n"));
}

TEST_F(SignCommandTest, KeygenNeverReplacesAFile) {
    writeFile(key_, "precious");
    const RunResult r = run({"keygen", key_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "create(" + key_.string() + "): File exists");
    EXPECT_EQ(readFile(key_), "precious");
    EXPECT_TRUE(r.out.empty());
}

TEST_F(SignCommandTest, SignedBundleVerifiesWithThePrintedKey) {
    const std::string hex = keygen();
    const RunResult signing = run({"sign", "--key", key_.string(), "--team", "ABCDE12345",
                                   "--version", "1.2.0", bundle_.string()});
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    EXPECT_CONTAINS(signing.out, "11 entries");
    const RunResult verifying =
        run({"verify", "--public-key", hex, "--team", "ABCDE12345", bundle_.string()});
    EXPECT_EQ(verifying.exitCode, 0) << verifying.err;
    EXPECT_EQ(verifying.out, "1.2.0\n");
}

TEST_F(SignCommandTest, VerifyFailsForAnotherTeamOrKey) {
    const std::string hex = keygen();
    ASSERT_EQ(run({"sign", "--key", key_.string(), "--team", "ABCDE12345", "--version", "1.2.0",
                   bundle_.string()})
                  .exitCode,
              0);
    RunResult r = run({"verify", "--public-key", hex, "--team", "ZZZZZ99999", bundle_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "bad signature: signed by team ABCDE12345");
    EXPECT_TRUE(r.out.empty());
    r = run(
        {"verify", "--public-key", std::string(64, '1'), "--team", "ABCDE12345", bundle_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "not signed by the trusted key");
}

TEST_F(SignCommandTest, SignFailsForABundleWithALinkLeadingOut) {
    keygen();
    fs::create_symlink("/etc", bundle_ / "etc");
    const RunResult r = run({"sign", "--key", key_.string(), "--team", "ABCDE12345", "--version",
                             "1.0", bundle_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "could lead out of the bundle");
}

TEST_F(SignCommandTest, SignFailsForAMissingKey) {
    const RunResult r = run({"sign", "--key", key_.string(), "--team", "ABCDE12345", "--version",
                             "1.0", bundle_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "open(" + key_.string() + "): No such file or directory");
}

TEST_F(SignCommandTest, UsageErrorsExitWithTwo) {
    const std::string bundle = bundle_.string();
    const std::string key = key_.string();
    const std::string hex(64, 'a');
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"launch"},
             {"keygen"},
             {"sign", "--key", key, "--team", "ABCDE12345", bundle},
             {"sign", "--key", key, "--team", "abcde12345", "--version", "1", bundle},
             {"sign", "--key", key, "--team", "ABCDE1234", "--version", "1", bundle},
             {"sign", "--key", key, "--team", "ABCDE12345", "--version", "1 0", bundle},
             {"verify", "--public-key", hex.substr(2), "--team", "ABCDE12345", bundle},
             {"verify", "--public-key", hex, "--team", "ABCDE12345"},
         }) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args) << "\n" << r.err;
        EXPECT_CONTAINS(r.err, "tessaly-sign --help");
    }
}
