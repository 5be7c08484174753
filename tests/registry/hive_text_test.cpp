// Reading and writing the .reg text of a hive, without files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/hive_parser.h"
#include "platform/registry/hive_writer.h"
#include "platform/registry/text_encoding.h"

namespace quenlow::registry {
namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Parses text the test expects to be good. EXPECT is used because ASSERT needs a function
// returning void, so a failure is recorded and the caller goes on with an empty key. The error is
// read only on failure, since the streamed message is not evaluated when the check passes.
HiveKey MustParse(const std::string& text, Root root = Root::kCurrentUser) {
  Result<HiveKey> top = ParseHive(text, root);
  EXPECT_TRUE(top.ok()) << "line " << top.error().line << ": " << static_cast<int>(top.error().code)
                        << "\n"
                        << text;
  // Moves the tree out of the result instead of copying it.
  return top.ok() ? std::move(*top) : HiveKey{};
}

// Builds the value expected when a hex(N) type has no kind of its own, or when type 2 data does
// not decode: the numeric type and the bytes exactly as listed.
Value Other(std::uint32_t type, std::vector<std::uint8_t> bytes) {
  Value value;
  value.type = ValueType::kOther;
  value.other_type = type;
  value.bytes = std::move(bytes);
  return value;
}

// One row of the value table: the lines to parse, the name to look up and the data that must be
// found there.
struct ValueCase {
  const char* name;
  std::string lines;  // value lines under [HKEY_CURRENT_USER\K]
  // May differ in case from the name in the lines, and is empty for the default value, however the
  // file spells it.
  std::string value_name;
  Value expected;
};

TEST(ParseHive, ReadsEachKindOfValue) {
  // Type 2 becomes an expandable string only if its bytes are whole UTF-16LE units with valid
  // surrogates and a single NUL at the end; otherwise it stays raw under type 2. Example:
  // 3d,d8,00,de is the pair D83D DE00, which gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and
  // e5,65 is U+65E5.
  const ValueCase cases[] = {
      {.name = "string",
       .lines = "\"a\"=\"text\"\n",
       .value_name = "a",
       .expected = Value::String("text")},
      {.name = "empty string",
       .lines = "\"a\"=\"\"\n",
       .value_name = "a",
       .expected = Value::String("")},
      {.name = "escaped backslash and quote",
       .lines = R"("a"="C:\\x \"y\"\\")"
                "\n",
       .value_name = "a",
       .expected = Value::String(R"(C:\x "y"\)")},
      {.name = "escapes in the name",
       .lines = R"("a\\b \"c\""="v")"
                "\n",
       .value_name = R"(a\b "c")",
       .expected = Value::String("v")},
      {.name = "Japanese text and tab kept as they are",
       .lines = "\"名前\"=\"山田\t太郎\"\n",
       .value_name = "名前",
       .expected = Value::String("山田\t太郎")},
      {.name = "default value",
       .lines = "@=\"d\"\n",
       .value_name = "",
       .expected = Value::String("d")},
      {.name = "empty quoted name is the default value",
       .lines = "\"\"=\"d\"\n",
       .value_name = "",
       .expected = Value::String("d")},
      {.name = "dword",
       .lines = "\"d\"=dword:0000001f\n",
       .value_name = "d",
       .expected = Value::Dword(31)},
      {.name = "dword with upper-case digits and prefix",
       .lines = "\"d\"=DWORD:FFFFFFFF\n",
       .value_name = "d",
       .expected = Value::Dword(0xFFFFFFFF)},
      {.name = "dword with fewer than 8 digits",
       .lines = "\"d\"=dword:7\n",
       .value_name = "d",
       .expected = Value::Dword(7)},
      {.name = "binary",
       .lines = "\"b\"=hex:0a,0B,ff\n",
       .value_name = "b",
       .expected = Value::Binary({0x0a, 0x0b, 0xff})},
      {.name = "empty binary",
       .lines = "\"b\"=hex:\n",
       .value_name = "b",
       .expected = Value::Binary({})},
      {.name = "binary continued over lines",
       .lines = "\"b\"=hex:01,02,\\\n  03,\\\n  04\n",
       .value_name = "b",
       .expected = Value::Binary({1, 2, 3, 4})},
      {.name = "binary continued right after the colon",
       .lines = "\"b\"=hex:\\\n  01,02\n",
       .value_name = "b",
       .expected = Value::Binary({1, 2})},
      {.name = "spaces around the equals sign and items",
       .lines = "\"b\" = hex: 01 , 02\n",
       .value_name = "b",
       .expected = Value::Binary({1, 2})},
      {.name = "expandable string",
       .lines = "\"e\"=hex(2):25,00,41,00,25,00,00,00\n",
       .value_name = "e",
       .expected = Value::ExpandString("%A%")},
      {.name = "expandable string outside the BMP and in Japanese",
       .lines = "\"e\"=hex(2):3d,d8,00,de,e5,65,00,00\n",
       .value_name = "e",
       .expected = Value::ExpandString("\U0001F600日")},
      {.name = "empty expandable string",
       .lines = "\"e\"=hex(2):00,00\n",
       .value_name = "e",
       .expected = Value::ExpandString("")},
      {.name = "type 2 without terminator stays raw",
       .lines = "\"e\"=hex(2):41,00\n",
       .value_name = "e",
       .expected = Other(2, {0x41, 0x00})},
      {.name = "type 2 with an odd byte count stays raw",
       .lines = "\"e\"=hex(2):41,00,00\n",
       .value_name = "e",
       .expected = Other(2, {0x41, 0x00, 0x00})},
      {.name = "type 2 with a lone surrogate stays raw",
       .lines = "\"e\"=hex(2):00,d8,00,00\n",
       .value_name = "e",
       .expected = Other(2, {0x00, 0xd8, 0x00, 0x00})},
      {.name = "type 2 with a NUL inside stays raw",
       .lines = "\"e\"=hex(2):41,00,00,00,42,00,00,00\n",
       .value_name = "e",
       .expected = Other(2, {0x41, 0, 0, 0, 0x42, 0, 0, 0})},
      {.name = "binary spelt out as type 3",
       .lines = "\"b\"=hex(3):01,02\n",
       .value_name = "b",
       .expected = Value::Binary({1, 2})},
      {.name = "multi-string kept as raw bytes",
       .lines = "\"m\"=hex(7):61,00,00,00,00,00\n",
       .value_name = "m",
       .expected = Other(7, {0x61, 0, 0, 0, 0, 0})},
      {.name = "qword type in hex",
       .lines = "\"q\"=hex(b):01,00,00,00,00,00,00,00\n",
       .value_name = "q",
       .expected = Other(0xb, {1, 0, 0, 0, 0, 0, 0, 0})},
      {.name = "type 0 without data",
       .lines = "\"n\"=hex(0):\n",
       .value_name = "n",
       .expected = Other(0, {})},
      {.name = "name compared without case",
       .lines = "\"ServerName\"=\"S\"\n",
       .value_name = "SERVERNAME",
       .expected = Value::String("S")},
      {.name = "a later duplicate replaces the data",
       .lines = "\"a\"=\"first\"\n\"A\"=dword:00000002\n",
       .value_name = "a",
       .expected = Value::Dword(2)},
  };
  for (const auto& c : cases) {
    // The lines go under a key K, so the parsed result is the root and the value sits one level
    // below it.
    const HiveKey top = MustParse(kHeader + "[HKEY_CURRENT_USER\\K]\n" + c.lines);
    const HiveKey* key = top.FindSubkey("K");
    // ASSERT, because the pointer is dereferenced next; a failure ends the whole test, and the
    // case name tells which row it was.
    ASSERT_NE(key, nullptr) << c.name;
    // Looking up SERVERNAME has to find ServerName, and after the duplicate case the lookup of a
    // has to give dword 2 and not the string that came first.
    const HiveValue* value = key->FindValue(c.value_name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->value, c.expected) << c.name;
  }
}

// One row of the round trip table. The output equals the input only where the input is already in
// the written layout.
struct RoundTripCase {
  const char* name;
  std::string input;
  std::string output;  // what writing the parsed hive gives
};

TEST(ParseAndFormatHive, WriteTheLayoutRegeditWrites) {
  const std::string canonical = kHeader +
                                "[HKEY_CURRENT_USER]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient]\n"
                                "\"ServerName\"=\"GATEWAY\"\n"
                                "\"StatusDetail\"=dword:ffffffff\n"
                                "\"Password\"=hex:01,02,fe\n"
                                "@=\"既定\"\n"
                                "\"Say \\\"hi\\\"\"=\"C:\\\\Program Files\\\\\"\n"
                                "\"Path\"=hex(2):43,00,3a,00,5c,00,00,00\n"
                                "\"Multi\"=hex(7):61,00,00,00,00,00\n"
                                "\"Empty\"=hex:\n"
                                "\"None\"=hex(0):\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient\\"
                                "職場]\n"
                                "\"UserName\"=\"山田\"\n"
                                "\n";
  // The root section is written even when the hive holds nothing, so an empty input does not come
  // back as empty text.
  const std::string empty_hive = kHeader + "[HKEY_CURRENT_USER]\n\n";
  // The inputs here show what the reader forgives and the outputs the one form the writer gives
  // it. The names case also fixes where a name ends: in [HKEY_CURRENT_USER\a]b] the last bracket
  // closes the section, spaces inside the brackets belong to the key, and an equals sign inside
  // quotes does not split the line. Its output order follows the first characters: space,
  // semicolon, letter.
  const RoundTripCase cases[] = {
      {.name = "the written layout reads back byte for byte",
       .input = canonical,
       .output = canonical},
      {.name = "an empty file is an empty hive", .input = "", .output = empty_hive},
      {.name = "a BOM alone is an empty hive", .input = "\xEF\xBB\xBF", .output = empty_hive},
      {.name = "header only",
       .input = "Windows Registry Editor Version 5.00\n",
       .output = empty_hive},
      {.name = "BOM, CRLF, comments, blank lines and indentation are accepted",
       .input = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n"
                "  [HKEY_CURRENT_USER\\A]  \r\n\r\n\t\"v\"=\"x\"\r\n   ; \"w\"=\"y\"\r\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n\n"},
      {.name = "missing sections for the keys above are written",
       .input = kHeader + "[HKEY_CURRENT_USER\\A\\B\\C]\n\"v\"=dword:1\n",
       .output = kHeader +
                 "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\A]\n\n[HKEY_CURRENT_USER\\A\\B]\n\n"
                 "[HKEY_CURRENT_USER\\A\\B\\C]\n\"v\"=dword:00000001\n\n"},
      {.name = "duplicate sections merge; the first spelling stays",
       .input = kHeader + "[HKEY_CURRENT_USER\\Key]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"
                          "[hkey_current_user\\KEY]\n\"A\"=\"3\"\n\"c\"=\"4\"\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Key]\n"
                           "\"a\"=\"3\"\n\"b\"=\"2\"\n\"c\"=\"4\"\n\n"},
      {.name = "subkeys are written in name order without regard to case",
       .input =
           kHeader + "[HKEY_CURRENT_USER\\b]\n[HKEY_CURRENT_USER\\C]\n[HKEY_CURRENT_USER\\a]\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\a]\n\n"
                           "[HKEY_CURRENT_USER\\b]\n\n[HKEY_CURRENT_USER\\C]\n\n"},
      {.name = "values keep the order of the file",
       .input = kHeader + "[HKEY_CURRENT_USER]\n\"z\"=\"1\"\n\"a\"=\"2\"\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\"z\"=\"1\"\n\"a\"=\"2\"\n\n"},
      {.name = "lenient forms are written the regedit way",
       .input = kHeader + "[HKEY_CURRENT_USER]\n\"d\"=DWORD:1F\n\"b\"=HEX: 0A , FF\n\"\"=\"x\"\n"
                          "\"q\"=hex(000B):01\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\"d\"=dword:0000001f\n\"b\"=hex:0a,ff\n"
                           "@=\"x\"\n\"q\"=hex(b):01\n\n"},
      {.name = "names the format has to cope with",
       .input = kHeader + "[HKEY_CURRENT_USER\\a]b]\n\"=\"=\"=\"\n[HKEY_CURRENT_USER\\;x]\n"
                          "[HKEY_CURRENT_USER\\ lead\\trail ]\n\"@\"=\" spaced \"\n",
       .output = kHeader + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\ lead]\n\n"
                           "[HKEY_CURRENT_USER\\ lead\\trail ]\n\"@\"=\" spaced \"\n\n"
                           "[HKEY_CURRENT_USER\\;x]\n\n"
                           "[HKEY_CURRENT_USER\\a]b]\n\"=\"=\"=\"\n\n"},
  };
  for (const auto& c : cases) {
    const HiveKey parsed = MustParse(c.input);
    const std::string written = FormatHive(parsed);
    // Comparing bytes catches changes of layout, order and spelling that a comparison of trees
    // could miss.
    EXPECT_EQ(written, c.output) << c.name;
    // Reading the written text back must give the same tree, so the normalised form has lost
    // nothing the first parse kept.
    EXPECT_EQ(MustParse(written), parsed) << c.name;
  }
}

// The parser is told which root to expect and refuses a different one, while the writer gets no
// root argument and has to take the name from the parsed key.
TEST(ParseAndFormatHive, MachineHiveUsesItsOwnRoot) {
  const std::string text = kHeader +
                           "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\SYSTEM]\n"
                           "\"TypesSupported\"=dword:00000007\n\n";
  EXPECT_EQ(FormatHive(MustParse(text, Root::kLocalMachine)), text);
}

TEST(FormatHive, WrapsLongHexListsLikeRegedit) {
  // The name has to be the root's full name, since it becomes the section line and the text is
  // later parsed as a current user hive.
  HiveKey top{.name = "HKEY_CURRENT_USER", .values = {}, .subkeys = {}};
  // 300 bytes run through all 256 byte values and need several lines; the cast wraps, so index 256
  // stores 0 again.
  std::vector<std::uint8_t> long_data(300);
  for (std::size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<std::uint8_t>(i);
  // The three values start with prefixes of different lengths, hex:, hex(2): and hex(7):, so the
  // first line of each list breaks after a different number of items. The path is 37 characters,
  // which makes 76 bytes with the terminator, enough to wrap as well.
  top.SetValue("Password", Value::Binary(long_data));
  top.SetValue("EventMessageFile", Value::ExpandString("C:\\Program Files\\Quenlow\\QuenlowM.DLL"));
  top.SetValue("Raw", Other(7, long_data));
  const std::string written = FormatHive(top);

  std::size_t continued = 0;
  std::size_t start = 0;
  while (start < written.size()) {
    const std::size_t end = written.find('\n', start);
    const std::string line = written.substr(start, end - start);
    // The limit counts the trailing backslash but not the newline.
    EXPECT_LE(line.size(), 80U) << line;
    // Only a line that continues ends in a backslash here, because values finish with a hex digit
    // and sections with a bracket.
    if (!line.empty() && line.back() == '\\') {
      ++continued;
      // The lower bound catches a writer that stays under 80 by breaking much too soon. An item
      // with its comma takes three characters, so a full line can still end a little short of the
      // limit.
      EXPECT_GE(line.size(), 70U) << "wrapped too early: " << line;
      // Looks at the three characters after the newline: the first one that is not a space must be
      // at index 2, which means exactly two spaces and then an item.
      EXPECT_EQ(written.substr(end + 1, 3).find_first_not_of(' '), 2U)
          << "a continuation line starts with two spaces";
    }
    start = end + 1;
  }
  // Keeps the checks in the loop from passing just because nothing wrapped. With at most 25 items
  // on a continuation line, 300 bytes need at least 12 lines, and there are two such lists.
  EXPECT_GT(continued, 10U);
  EXPECT_EQ(MustParse(written), top);
}

// Pins the byte order: A is U+0041 and gives 41,00, the second character is U+65E5 and gives
// e5,65, and the terminator adds 00,00. A round trip alone would not notice if reader and writer
// both swapped the bytes.
TEST(FormatHive, ExpandStringIsUtf16LeWithTerminator) {
  HiveKey top{.name = "HKEY_CURRENT_USER", .values = {}, .subkeys = {}};
  top.SetValue("e", Value::ExpandString("A日"));
  EXPECT_EQ(FormatHive(top), kHeader + "[HKEY_CURRENT_USER]\n\"e\"=hex(2):41,00,e5,65,00,00\n\n");
}

// One row of the refusal table: the text and the line the error must name.
struct MalformedCase {
  const char* name;
  std::string text;
  // Counted from 1, in lines of the file and not in joined values.
  std::size_t line;
};

TEST(ParseHive, ReportsTheLineOfMalformedInput) {
  const std::string s = kHeader + "[HKEY_CURRENT_USER\\K]\n";  // errors from line 4 on
  const MalformedCase cases[] = {
      {.name = "no header", .text = "[HKEY_CURRENT_USER\\K]\n", .line = 1},
      {.name = "old REGEDIT4 header", .text = "REGEDIT4\n\n", .line = 1},
      {.name = "blank first line", .text = "\n" + kHeader, .line = 1},
      {.name = "value before any section", .text = kHeader + "\"a\"=\"b\"\n", .line = 3},
      {.name = "section without closing bracket",
       .text = kHeader + "[HKEY_CURRENT_USER\\K\n",
       .line = 3},
      {.name = "text after the closing bracket",
       .text = kHeader + "[HKEY_CURRENT_USER\\K] x\n",
       .line = 3},
      {.name = "wrong root", .text = kHeader + "[HKEY_LOCAL_MACHINE\\K]\n", .line = 3},
      {.name = "unknown root", .text = kHeader + "[HKCU\\K]\n", .line = 3},
      {.name = "empty section", .text = kHeader + "[]\n", .line = 3},
      {.name = "empty key name", .text = kHeader + "[HKEY_CURRENT_USER\\\\K]\n", .line = 3},
      {.name = "trailing backslash in a section",
       .text = kHeader + "[HKEY_CURRENT_USER\\K\\]\n",
       .line = 3},
      {.name = "key deletion", .text = kHeader + "[-HKEY_CURRENT_USER\\K]\n", .line = 3},
      {.name = "too deep",
       .text = kHeader + "[HKEY_CURRENT_USER" +
               [] {
                 // Builds a path of 513 keys below the root, two characters each, in a lambda
                 // called on the spot because a loop cannot stand inside an initializer.
                 std::string deep;
                 for (int i = 0; i < 513; ++i) deep += "\\k";
                 return deep;
               }() +
               "]\n",
       .line = 3},
      {.name = "unterminated string", .text = s + "\"a\"=\"text\n", .line = 4},
      {.name = "unterminated name", .text = s + "\"a=\"text\"\n", .line = 4},
      {.name = "string ending in a lone backslash", .text = s + "\"a\"=\"text\\\n", .line = 4},
      {.name = "bad escape", .text = s + "\"a\"=\"C:\\temp\"\n", .line = 4},
      {.name = "bad escape in the name", .text = s + "\"a\\n\"=\"x\"\n", .line = 4},
      {.name = "text after the string", .text = s + "\"a\"=\"x\" y\n", .line = 4},
      {.name = "missing equals sign", .text = s + "\"a\" \"x\"\n", .line = 4},
      {.name = "missing data", .text = s + "\"a\"=\n", .line = 4},
      {.name = "unknown type", .text = s + "\"a\"=qword:1\n", .line = 4},
      {.name = "value deletion", .text = s + "\"a\"=-\n", .line = 4},
      {.name = "huge dword", .text = s + "\"a\"=dword:100000000\n", .line = 4},
      {.name = "empty dword", .text = s + "\"a\"=dword:\n", .line = 4},
      {.name = "dword with a non-hex digit", .text = s + "\"a\"=dword:0000001g\n", .line = 4},
      {.name = "negative dword", .text = s + "\"a\"=dword:-1\n", .line = 4},
      {.name = "one hex digit", .text = s + "\"a\"=hex:0a,b\n", .line = 4},
      {.name = "three hex digits", .text = s + "\"a\"=hex:0ab\n", .line = 4},
      {.name = "non-hex byte", .text = s + "\"a\"=hex:0a,zz\n", .line = 4},
      {.name = "empty item", .text = s + "\"a\"=hex:0a,,0b\n", .line = 4},
      {.name = "trailing comma", .text = s + "\"a\"=hex:0a,\n", .line = 4},
      {.name = "bad byte on a continuation line",
       .text = s + "\"a\"=hex:0a,\\\n  0b,x\n",
       .line = 5},
      {.name = "continuation at the end of the file", .text = s + "\"a\"=hex:0a,\\\n", .line = 4},
      {.name = "continuation joined without a comma",
       .text = s + "\"a\"=hex:0a\\\n  0b\n",
       .line = 4},
      {.name = "hex type without number", .text = s + "\"a\"=hex():01\n", .line = 4},
      {.name = "hex type without closing parenthesis", .text = s + "\"a\"=hex(2:01\n", .line = 4},
      {.name = "hex type too large", .text = s + "\"a\"=hex(100000000):01\n", .line = 4},
      {.name = "hex type without colon", .text = s + "\"a\"=hex(2)01\n", .line = 4},
      {.name = "stray line", .text = s + "garbage\n", .line = 4},
      {.name = "invalid UTF-8", .text = s + "\"a\"=\"\xff\"\n", .line = 4},
      {.name = "overlong UTF-8", .text = s + "\"a\"=\"\xc0\xaf\"\n", .line = 4},
      {.name = "UTF-8 surrogate", .text = s + "\"a\"=\"\xed\xa0\x80\"\n", .line = 4},
      {.name = "truncated UTF-8 at the end", .text = s + "\"a\"=\"x\"\n\xe6\x97", .line = 5},
      {.name = "NUL byte", .text = s + std::string("\"a\"=\"x\0y\"\n", 10), .line = 4},
      {.name = "CR inside a line", .text = s + "\"a\"=\"x\ry\"\n", .line = 4},
      {.name = "error after a CRLF line counts lines right",
       .text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\nbad\r\n",
       .line = 4},
  };
  for (const auto& c : cases) {
    const Result<HiveKey> top = ParseHive(c.text, Root::kCurrentUser);
    // ASSERT, because the checks below read the error, which is there only when parsing failed.
    ASSERT_FALSE(top.ok()) << c.name;
    EXPECT_EQ(top.error().line, c.line) << c.name;
    // The code must be one that counts as damage to the hive, so callers can tell it from other
    // kinds of failure.
    EXPECT_TRUE(IsHiveDamage(top.error().code)) << c.name;
    // The subject has to be valid UTF-8 even when the input is not, as in the rows with a stray
    // \xff or a sequence cut short.
    EXPECT_TRUE(text::IsValidUtf8(top.error().subject)) << c.name;
  }
}

// Arbitrary damage to a valid file either parses into a hive that writes and reads back the
// same, or is refused with a line inside the file; it never crashes (the sanitizer builds watch).
TEST(ParseHive, SurvivesRandomDamage) {
  // Holds each construct that damage should reach: escapes, a dword, a hex list over two lines, an
  // expandable string, a default value, non-ASCII text and a section without values.
  const std::string original =
      kHeader +
      "[HKEY_CURRENT_USER\\Software\\Q]\n\"s\"=\"a\\\\b \\\"c\\\"\"\n\"d\"=dword:0000001f\n"
      "\"b\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n"
      "  19,1a\n\"e\"=hex(2):41,00,e5,65,00,00\n@=\"日本語\"\n\n[HKEY_CURRENT_USER\\Software\\R]\n";
  // Mostly characters that mean something to the parser, so that edits hit its branches more often
  // than random bytes would. The second part is built with its length of 6 because it starts with
  // a NUL; its bytes can break UTF-8 sequences.
  const std::string alphabet = std::string("\\\"[]@=:,;(){}\r\n\t 0aFfxhexdword-") +
                               std::string("\0\xff\xe6\x97\xa5\xc0", 6);
  // The fixed seed gives the same rounds on each run, and taking remainders directly instead of
  // using a distribution keeps them the same across standard libraries.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    // One to four edits, so that faults can also combine.
    const int edits = 1 + static_cast<int>(random() % 4);
    // An earlier edit may have emptied the text, and the remainder by its size below would then
    // divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          // Removes one to eight bytes; erase stops at the end of the text if fewer are left.
          text.erase(at, 1 + random() % 8);
          break;
        default:
          // Cuts the text off at this point, as a half-written file would be; at position 0
          // nothing is left, which parses as an empty hive.
          text.resize(at);
          break;
      }
    }
    const Result<HiveKey> top = ParseHive(text, Root::kCurrentUser);
    // Damage may still leave valid text, for instance a changed letter inside a string, so success
    // is as acceptable as refusal.
    if (top.ok()) {
      const std::string written = FormatHive(*top);
      const Result<HiveKey> again = ParseHive(written, Root::kCurrentUser);
      ASSERT_TRUE(again.ok()) << text;
      ASSERT_EQ(*again, *top) << text;
      // Writing a second time must give the same bytes, so the written form is stable after one
      // pass.
      ASSERT_EQ(FormatHive(*again), written) << text;
    } else {
      const Error& error = top.error();
      const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      ASSERT_GE(error.line, 1U) << text;
      ASSERT_LE(error.line, lines + 1) << text;
      ASSERT_TRUE(IsHiveDamage(error.code)) << text;
      ASSERT_TRUE(text::IsValidUtf8(error.subject)) << text;
    }
  }
}

}  // namespace
}  // namespace quenlow::registry
