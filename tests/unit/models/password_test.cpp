/*
 * Runs password hashing and checking against real bcrypt hashes. A single known hash is computed
 * once, then given another prefix or cut short to make the variants that CheckPassword must accept
 * or turn down. The hash reaches the check inside a User built by WithHash.
 */
#include <gtest/gtest.h>

#include "internal/common/password.h"
#include "internal/models/models.h"

namespace models {
namespace {

// One hash for the whole binary: bcrypt at cost 10 is slow on purpose.
const std::string& KnownHash() {
  static const std::string hash = *common::HashPassword("correct horse");
  return hash;
}

// The old prefix is four characters long, as in $2b$, so substr(4) keeps the cost, salt and
// digest.
std::string WithPrefix(std::string hash, std::string_view prefix) {
  return std::string(prefix) + hash.substr(4);
}

User WithHash(std::string hash) {
  User u;
  u.PasswordHash = std::move(hash);
  return u;
}

TEST(HashPassword, MakesACost10BcryptHash) {
  const std::string& hash = KnownHash();
  EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_NE(*common::HashPassword("correct horse"), hash);  // fresh salt each time
}

TEST(HashPassword, RefusesWhatBcryptWouldCutShort) {
  auto too_long = common::HashPassword(std::string(73, 'a'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().Message(), "bcrypt: password length exceeds 72 bytes");
  EXPECT_TRUE(common::HashPassword(std::string(72, 'a')));
  // The explicit length of 7 keeps the zero byte and what follows it; the literal alone would end
  // at "abc".
  EXPECT_FALSE(common::HashPassword(std::string("abc\0def", 7)));
}

TEST(CheckPassword, MatchesEveryBcryptPrefix) {
  // These variants give the same digest for a short ASCII password, so the hash still matches
  // after its prefix is swapped.
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    const User u = WithHash(WithPrefix(KnownHash(), prefix));
    EXPECT_TRUE(CheckPassword(&u, "correct horse")) << prefix;
    EXPECT_FALSE(CheckPassword(&u, "correct horsE")) << prefix;
    EXPECT_FALSE(CheckPassword(&u, "correct hors")) << prefix;
  }
}

TEST(CheckPassword, FalseForMissingOrMalformedInput) {
  const User good = WithHash(KnownHash());
  EXPECT_FALSE(CheckPassword(nullptr, "correct horse"));
  EXPECT_FALSE(CheckPassword(&good, ""));
  const User empty = WithHash("");
  EXPECT_FALSE(CheckPassword(&empty, "correct horse"));
  EXPECT_FALSE(CheckPassword(&empty, ""));
  // Broken in different ways, such as 59 characters where 60 are needed, or cost 99 where bcrypt
  // stops at 31.
  const std::string bad_hashes[] = {
      "not a hash",
      "$2b$10$tooshort",
      KnownHash().substr(0, 59),
      WithPrefix(KnownHash(), "$2x$"),
      "$2b$99$" + KnownHash().substr(7),
      "*0",
      "$1$abc$def",
  };
  for (const std::string& hash : bad_hashes) {
    const User u = WithHash(hash);
    EXPECT_FALSE(CheckPassword(&u, "correct horse")) << hash;
  }
}

TEST(CheckPassword, NulByteDoesNotShortenThePassword) {
  const User u = WithHash(*common::HashPassword("abc"));
  EXPECT_TRUE(CheckPassword(&u, "abc"));
  // If the zero byte ended the password, this would be checked as "abc" and match.
  EXPECT_FALSE(CheckPassword(&u, std::string_view("abc\0def", 7)));
}

}  // namespace
}  // namespace models
