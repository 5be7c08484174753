// Where secrets live: out of core dumps, wiped when replaced or released.
#include "common/secret_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow {
namespace {

TEST(SecretBuffer, HoldsItsTextInMemoryThatStaysOutOfCoreDumps) {
  // Short enough for a std::string to keep inline: exactly the case a plain string gets wrong.
  const SecretString password(std::string_view("hunter2"));
  EXPECT_EQ(password.view(), "hunter2");
  EXPECT_EQ(password.data()[password.size()], '\0');
  EXPECT_TRUE(ExcludedFromCoreDumps(password.data()));

  const std::string plain = "hunter2";
  EXPECT_FALSE(ExcludedFromCoreDumps(plain.data())) << "the check tells the two apart";

  const SecretU16String wide(std::u16string_view(u"パスワード"));
  EXPECT_EQ(wide.view(), u"パスワード");
  EXPECT_TRUE(ExcludedFromCoreDumps(wide.data()));
}

TEST(SecretBuffer, CopiesMovesAndReplacementsKeepTheRules) {
  SecretString first(std::string_view("one"));
  SecretString copy = first;
  EXPECT_EQ(copy, first);
  EXPECT_NE(copy.data(), first.data());
  EXPECT_TRUE(ExcludedFromCoreDumps(copy.data()));

  const std::string long_text(5000, 'x');  // more than a page
  copy.Assign(long_text);
  EXPECT_EQ(copy.view(), long_text);
  EXPECT_TRUE(ExcludedFromCoreDumps(copy.data() + 4999));

  SecretString moved = std::move(first);
  EXPECT_EQ(moved.view(), "one");
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty

  moved.Clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(std::string(moved.data(), 3), std::string(3, '\0')) << "cleared means wiped";
  EXPECT_TRUE(SecretString().view().empty());
}

TEST(Wipe, ClearsAPlainStringThatCarriedASecret) {
  std::string request = "DialEntry\tISP\tuser\thunter2";
  const char* bytes = request.data();
  const std::size_t size = request.size();
  Wipe(request);
  EXPECT_TRUE(request.empty());
  EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
}

}  // namespace
}  // namespace quenlow
