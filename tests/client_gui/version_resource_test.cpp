// The version resource: its format, the ELF section reader, the texts QuenlowC carries, and the
// about box that shows them.
#include "client/gui/version_resource.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "client/gui/about_box.h"
#include "client/gui/elf_section_reader.h"
#include "client/gui/version_texts.h"
#include "common/codepage.h"
#include "tests/client_gui/elf_image.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// The last part is the language followed by the code page, both in hexadecimal, as in Windows
// version resources: 0411 is Japanese and 03A4 is 932, while 0409 is US English and 04B0 is 1200,
// Unicode.
const std::string kJapaneseTable = "\\StringFileInfo\\041103A4";
const std::string kEnglishTable = "\\StringFileInfo\\040904B0";

// Both tables hold a ProductName and the English one comes first, so a lookup that ignored the
// table part of the path would return "English" for the Japanese query.
TEST(VersionResourceTest, ValuesAreFoundByTableAndNameInAnyLetterCase) {
  const std::string block = EncodeVersionResource(
      {{.key = kEnglishTable, .values = {{.name = "ProductName", .value = "English"}}},
       {.key = kJapaneseTable,
        .values = {{.name = "ProductName", .value = "Japanese"},
                   {.name = "Comments", .value = ""}}}});
  const std::optional<VersionResource> resource = VersionResource::Parse(block);
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->QueryValue(kJapaneseTable + "\\ProductName"), "Japanese");
  EXPECT_EQ(resource->QueryValue("\\stringfileinfo\\041103a4\\productname"), "Japanese");
  EXPECT_EQ(resource->QueryValue(kEnglishTable + "\\ProductName"), "English");
  // A value that is present but empty is returned as an empty string; nullopt is kept for a name
  // or table that does not exist. Callers can tell the two apart.
  EXPECT_EQ(resource->QueryValue(kJapaneseTable + "\\Comments"), "");
  EXPECT_EQ(resource->QueryValue(kJapaneseTable + "\\FileVersion"), std::nullopt);
  // The language matches the Japanese table but the code page does not, and the lookup must not
  // fall back to the near match.
  EXPECT_EQ(resource->QueryValue("\\StringFileInfo\\041104B0\\ProductName"), std::nullopt);
}

// Tries an empty block, five bytes alone, a block without its last byte, and one cut inside a
// value entry. The explicit length 5 keeps the NUL in the string. "ProductName" has 11 letters, so
// find() + 12 keeps the name and one byte after it. Parse must reject them all instead of
// returning a partly read resource.
TEST(VersionResourceTest, DamagedBlocksAreNotTakenForAResource) {
  const std::string good = EncodeVersionResource(
      {{.key = kJapaneseTable, .values = {{.name = "ProductName", .value = "x"}}}});
  for (const std::string& damaged :
       {std::string(), std::string("QVR2\0", 5), good.substr(0, good.size() - 1),
        good.substr(0, good.find("ProductName") + 12)}) {
    EXPECT_FALSE(VersionResource::Parse(damaged)) << damaged;
  }
}

// Each text is written twice in the source, once readable and once as CP932 bytes. This catches an
// edit made to only one of the two.
TEST(VersionResourceTest, TheCp932TextsAreTheirReadableForms) {
  for (const VersionText& text : {kVersionProductName, kVersionLegalCopyright, kVersionComments}) {
    EXPECT_EQ(codepage::Utf8ToCp932(text.readable), text.cp932) << text.readable;
  }
}

// One row of the section reader test: the image to build and the bytes that must come back, or
// nullopt when the reader must find nothing.
struct ElfCase {
  const char* name;
  ElfClass elf_class;
  std::vector<ElfSection> sections;
  std::optional<std::string> expected;
};

class ElfSectionTest : public ::testing::TestWithParam<ElfCase> {};

// Goes through a real file, since ReadElfSection takes a path. The image holds exactly the row's
// sections.
TEST_P(ElfSectionTest, TheNamedSectionIsReadFromTheFile) {
  const quenlow::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "program";
  quenlow::testing::WriteTextFile(file, BuildElfImage(GetParam().elf_class, GetParam().sections));
  EXPECT_EQ(ReadElfSection(file, ".quenlow_version"), GetParam().expected);
}

// The first row's value has a NUL in the middle, so its length is given explicitly; a reader that
// treated the section as a C string would return only "a". The 32-bit row covers the other header
// layout. ".quenlow_versions" differs from the wanted name only by a trailing letter, so a prefix
// comparison would wrongly accept it. The last row is one byte over kMaxSectionBytes, and the
// whole section is then refused, not cut short.
INSTANTIATE_TEST_SUITE_P(
    Files, ElfSectionTest,
    ::testing::Values(
        ElfCase{.name = "Elf64",
                .elf_class = ElfClass::k64,
                .sections = {{".text", "code"}, {".quenlow_version", std::string("a\0b", 3)}},
                .expected = std::string("a\0b", 3)},
        ElfCase{.name = "Elf32",
                .elf_class = ElfClass::k32,
                .sections = {{".quenlow_version", "abc"}},
                .expected = "abc"},
        ElfCase{.name = "WithoutTheSection",
                .elf_class = ElfClass::k64,
                .sections = {{".text", "code"}, {".quenlow_versions", "x"}},
                .expected = std::nullopt},
        ElfCase{.name = "TooLarge",
                .elf_class = ElfClass::k64,
                .sections = {{".quenlow_version", std::string(kMaxSectionBytes + 1, 'x')}},
                .expected = std::nullopt}),
    RowName<ElfCase>);

TEST(ElfSectionFileTest, FilesThatAreNotWholeElfFilesHaveNoSection) {
  const quenlow::testing::TempDir dir;
  // A valid image with the wanted section, so the cut copies below can fail only because bytes are
  // missing.
  const std::string image = BuildElfImage(ElfClass::k64, {{".quenlow_version", "abc"}});
  // Dropping the last 10 bytes cuts into the section headers, which lie at the end of the image.
  // Twenty bytes are fewer than any ELF header, which takes 52 bytes in the 32-bit form and 64 in
  // the 64-bit form.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"text", "Windows Registry Editor Version 5.00\n"},
      {"empty", ""},
      {"cut-in-section-headers", image.substr(0, image.size() - 10)},
      {"cut-in-header", image.substr(0, 20)}};
  for (const auto& [name, bytes] : files) {
    quenlow::testing::WriteTextFile(dir.path() / name, bytes);
    EXPECT_EQ(ReadElfSection(dir.path() / name, ".quenlow_version"), std::nullopt) << name;
  }
  // A file that cannot be opened gives the same nullopt as one without the section, not an
  // exception.
  EXPECT_EQ(ReadElfSection(dir.path() / "missing", ".quenlow_version"), std::nullopt);
}

// One row of the about box test: the tables put into the program file and the four label texts
// expected. The table values are CP932, as in the resource, while the expected texts are UTF-8.
struct AboutCase {
  const char* name;
  std::vector<VersionStringTable> tables;
  const char* product_name;
  const char* version;
  const char* copyright;
  const char* comments;
};

class AboutBoxTest : public ::testing::TestWithParam<AboutCase> {};

// Covers the whole path from an encoded resource, through an ELF file and its section, to the
// decoded label texts.
TEST_P(AboutBoxTest, TheLabelsShowTheJapaneseTableOrKeepTheirCaptions) {
  const quenlow::testing::TempDir dir;
  const std::filesystem::path program = dir.path() / "program";
  quenlow::testing::WriteTextFile(
      program, BuildElfImage(ElfClass::k64,
                             {{".text", "code"},
                              {".quenlow_version", EncodeVersionResource(GetParam().tables)}}));
  TAboutBox about;
  // The file must be set before FormShow, which fills the labels from it. Calling FormShow
  // directly does this without showing the window.
  about.SetProgramFile(program);
  about.FormShow();
  EXPECT_EQ(about.ProductName->text(), QString::fromUtf8(GetParam().product_name));
  EXPECT_EQ(about.Version->text(), QString::fromUtf8(GetParam().version));
  EXPECT_EQ(about.Copyright->text(), QString::fromUtf8(GetParam().copyright));
  EXPECT_EQ(about.Comments->text(), QString::fromUtf8(GetParam().comments));
}

// A value found is put after its caption, so "1.2.3" becomes "Version : 1.2.3", and the comments
// go on a second, indented line. The product name replaces its caption entirely. A value that is
// missing or empty leaves the caption untouched, with no " : " added. In the last row neither key
// is 041103A4, one differing in language and the other in code page, so all four captions stay.
INSTANTIATE_TEST_SUITE_P(
    Tables, AboutBoxTest,
    ::testing::Values(
        AboutCase{.name = "Japanese",
                  .tables = {{.key = kJapaneseTable,
                              .values = {{"ProductName", codepage::Utf8ToCp932("製品")},
                                         {"FileVersion", "1.2.3"},
                                         {"LegalCopyright", "(C) Someone"},
                                         {"Comments", codepage::Utf8ToCp932("説明")}}}},
                  .product_name = "製品",
                  .version = "Version : 1.2.3",
                  .copyright = "Copyright : (C) Someone",
                  .comments = "Comments : \n     説明"},
        AboutCase{.name = "EmptyValuesKeepCaptions",
                  .tables = {{.key = kJapaneseTable,
                              .values = {{"ProductName", "Only"}, {"Comments", ""}}}},
                  .product_name = "Only",
                  .version = "Version",
                  .copyright = "Copyright",
                  .comments = "Comments"},
        AboutCase{.name = "OtherLanguageAndCodePage",
                  .tables = {{.key = kEnglishTable,
                              .values = {{"ProductName", "English"}, {"FileVersion", "9"}}},
                             {.key = "\\StringFileInfo\\041104B0",
                              .values = {{"ProductName", "Unicode"}}}},
                  .product_name = "Product Name",
                  .version = "Version",
                  .copyright = "Copyright",
                  .comments = "Comments"}),
    RowName<AboutCase>);

TEST(AboutBoxProgramTest, AProgramWithoutTheResourceKeepsTheDesignCaptions) {
  // The test program itself carries no version resource.
  TAboutBox about;
  // No SetProgramFile call comes first, so the box looks at the running program, which here is the
  // test itself.
  about.FormShow();
  EXPECT_EQ(about.ProductName->text(), QStringLiteral("Product Name"));
  EXPECT_EQ(about.Version->text(), QStringLiteral("Version"));
  EXPECT_EQ(about.Copyright->text(), QStringLiteral("Copyright"));
  EXPECT_EQ(about.Comments->text(), QStringLiteral("Comments"));
}

// Reads the built client program instead of a generated image, so it also checks that the build
// really put the section into it.
TEST(AboutBoxProgramTest, QuenlowCCarriesItsVersionResource) {
  TAboutBox about;
  about.SetProgramFile(QUENLOWC_PATH);
  about.show();  // runs FormShow
  EXPECT_EQ(about.ProductName->text(), QStringLiteral("Quenlow クライアント"));
  // The expected number comes from the build's own macro, so a new version needs no change here.
  EXPECT_EQ(about.Version->text(), QStringLiteral("Version : ") + QStringLiteral(QUENLOW_VERSION));
  EXPECT_EQ(about.Copyright->text(), QStringLiteral("Copyright : (C) Orrindale Software"));
  EXPECT_EQ(about.Comments->text(),
            QStringLiteral(
                "Comments : \n     ゲートウェイのダイヤルアップ接続を手元から接続・切断します"));
  // Saves a picture for viewing; no expectation depends on it.
  SaveScreenshot(about, QStringLiteral("about_box"));
}

}  // namespace
}  // namespace quenlow::gui::testing
