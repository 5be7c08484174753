// The entry dialog: the server's list with the shared entry marked, the preselection, the
// warnings about entries that are not shared, and storing the choice with its credentials.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/pixel_art_icons.h"
#include "common/codepage.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/request_room_cases.h"
#include "tests/support/service_process.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// The real service's phonebook: three entries, listed in this order, the first one shared.
constexpr char kPhonebook[] = "[Office ISP]\n[Home ISP]\n[会社の回線]\n";

// Settings and credentials are kept in CP932. These two names are plain ASCII, which has the same
// bytes in UTF-8; the Japanese one has to be converted.
const std::string kOffice = "Office ISP";
const std::string kHome = "Home ISP";
const std::string kCompany = codepage::Utf8ToCp932("会社の回線");
// Said about the entry the dialog opens with. The text below it is for an entry the user picks, so
// a test can tell from the box which of the two paths raised it.
const QString kCurrentNotShared = QStringLiteral("現在のエントリーは共有設定されていません");
const QString kChosenNotShared = QStringLiteral(
    "そのエントリーは共有設定されていません\n共有設定されているエントリーを選ぶか、サーバー側で共有"
    "設定してください");

// Runs the dialog against a live service whose shared entry is "Office ISP". Tests store settings
// and credentials first, then call Run, since the dialog fills its list and fields while it is
// being shown.
class EntryDialogTest : public ::testing::Test {
 protected:
  // The shared entry is set before the service starts, and the port is asked for only after the
  // start. Naming the server directly in the connection settings spares these tests the server
  // dialog.
  EntryDialogTest() {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"Office ISP"));
    service_.Start();
    port_.emplace(service_.port());
    harness_.pipe.connection_settings().set_server_name(kTestServerName);
  }
  TSelEntryForm& dialog() { return *harness_.entry_form; }
  // Runs the dialog; `inspect` sees it as FormShow left it and may act like a user.
  int Run(const std::function<void(TSelEntryForm&)>& inspect) {
    // The script refers to `inspect` by reference, which is valid only during this call. The cast
    // throws if another kind of dialog comes up under this name.
    harness_.dialogs.Then("SelEntryForm",
                          [&](QDialog& shown) { inspect(dynamic_cast<TSelEntryForm&>(shown)); });
    return harness_.dialogs.Run(dialog());
  }

  // Members are destroyed in reverse order: the harness goes first, then the port, then the
  // service, and the home directory outlives them all. Keep this order when adding members.
  TemporaryHome home_;
  quenlow::testing::ServiceProcess service_{kPhonebook};
  std::optional<ServerPort> port_;  // once the service has said which port it took
  ClientHarness harness_;
};

// One stored default and what the dialog should open with. A `stored_default` of nullopt means
// that no setting is written at all, which is not the same as storing an empty name.
struct PreselectionCase {
  const char* name;
  std::optional<std::string> stored_default;
  QString selected;
  // Empty in the rows where the dialog falls back to the shared entry, although "Office ISP" has
  // credentials stored: the fallback selects the entry without loading them.
  QString user_name;  // shown in edtUserName
  bool warns_not_shared;
};

class PreselectionTest : public EntryDialogTest,
                         public ::testing::WithParamInterface<PreselectionCase> {};

// Credentials exist for all three names in every row, so an empty user name comes from how the
// entry was selected and not from missing data. "Gone ISP" has credentials too but is not in the
// phonebook, so the shared entry is selected in its place.
TEST_P(PreselectionTest, TheStoredEntryOrElseTheSharedOneIsSelected) {
  if (GetParam().stored_default) StoreSettings({.default_entry = *GetParam().stored_default});
  StoreCredentials(kOffice, "office-user", "office-pw");
  StoreCredentials(kHome, "home-user", "home-pw");
  StoreCredentials("Gone ISP", "gone-user", "gone-pw");

  Run([&](TSelEntryForm& form) {
    EXPECT_EQ(form.cbxEntry->currentText(), GetParam().selected);
    EXPECT_EQ(form.edtUserName->text(), GetParam().user_name);
    EXPECT_EQ(form.btnOk->isEnabled(), !GetParam().user_name.isEmpty());
    // hasFocus() is true only in the active window, which a test run may not have. focusWidget()
    // names the child that would get the focus, so it serves as the second way to pass.
    EXPECT_TRUE(form.cbxEntry->hasFocus() || form.focusWidget() == form.cbxEntry);
  });

  // A row expects one box or none, and the whole list is compared, so an extra box fails the test
  // as well.
  const std::vector<QString> expected_boxes = GetParam().warns_not_shared
                                                  ? std::vector<QString>{kCurrentNotShared}
                                                  : std::vector<QString>{};
  EXPECT_EQ(harness_.boxes.texts(), expected_boxes);
  if (GetParam().warns_not_shared) {
    EXPECT_EQ(harness_.boxes.shown()[0].request.caption, QStringLiteral("エントリーの設定"));
    EXPECT_EQ(harness_.boxes.shown()[0].request.icon, MessageIcon::kWarning);
  }
}

// "home isp" finds "Home ISP" along with the credentials stored under that spelling. The two rows
// that end on "Home ISP" warn because only "Office ISP" is shared.
INSTANTIATE_TEST_SUITE_P(Stored, PreselectionTest,
                         ::testing::Values(PreselectionCase{.name = "Nothing",
                                                            .stored_default = std::nullopt,
                                                            .selected = "Office ISP",
                                                            .user_name = "",
                                                            .warns_not_shared = false},
                                           PreselectionCase{.name = "NoLongerListed",
                                                            .stored_default = "Gone ISP",
                                                            .selected = "Office ISP",
                                                            .user_name = "",
                                                            .warns_not_shared = false},
                                           PreselectionCase{.name = "TheSharedEntry",
                                                            .stored_default = kOffice,
                                                            .selected = "Office ISP",
                                                            .user_name = "office-user",
                                                            .warns_not_shared = false},
                                           PreselectionCase{.name = "AnotherEntry",
                                                            .stored_default = kHome,
                                                            .selected = "Home ISP",
                                                            .user_name = "home-user",
                                                            .warns_not_shared = true},
                                           PreselectionCase{.name = "OtherLetterCase",
                                                            .stored_default = "home isp",
                                                            .selected = "Home ISP",
                                                            .user_name = "home-user",
                                                            .warns_not_shared = true}),
                         RowName<PreselectionCase>);

// A password alone does not enable the button; the user name decides, and clearing it disables the
// button again.
TEST_F(EntryDialogTest, OkStaysDisabledUntilAUserNameIsTyped) {
  Run([](TSelEntryForm& form) {
    EXPECT_FALSE(form.btnOk->isEnabled());
    form.edtPassword->setText(QStringLiteral("pw"));
    EXPECT_FALSE(form.btnOk->isEnabled());
    // Takes the default role away from OK, so that the check below shows that typing a user name
    // gives it back.
    form.btnCancel->setDefault(true);
    form.edtUserName->setText(QStringLiteral("bob"));
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_TRUE(form.btnOk->isDefault());
    form.edtUserName->clear();
    EXPECT_FALSE(form.btnOk->isEnabled());
  });
}

// A warning about an entry that is not shared does not block it: OK still closes the dialog as
// accepted and stores the entry, the user name and the password.
TEST_F(EntryDialogTest, ANonSharedChoiceWarnsButCanBeConfirmedAndIsStored) {
  StoreCredentials(kOffice, "office-user", "office-pw");
  const int result = Run([](TSelEntryForm& form) {
    ChooseEntry(form, QStringLiteral("会社の回線"));
    // Nothing stored for that entry: the edits are emptied.
    EXPECT_TRUE(form.edtUserName->text().isEmpty());
    EXPECT_TRUE(form.edtPassword->text().isEmpty());
    form.edtUserName->setText(QStringLiteral("山田"));
    // Double-byte characters and a semicolon have to come back unchanged when the password is read
    // from the store below.
    form.edtPassword->setText(QStringLiteral("ひみつ;pw"));
    form.btnOk->click();
  });

  EXPECT_EQ(result, QDialog::Accepted);
  // Exactly one box: the warning comes from choosing the entry, and pressing OK does not repeat
  // it.
  EXPECT_EQ(harness_.boxes.texts(), std::vector<QString>{kChosenNotShared});
  EXPECT_EQ(harness_.boxes.shown()[0].request.caption, QStringLiteral("エントリーの設定"));
  EXPECT_EQ(StoredString("DefaultEntry"), kCompany);
  EXPECT_EQ(StoredString("UserName", kCompany), codepage::Utf8ToCp932("山田"));
  EXPECT_EQ(StoredPassword(kCompany), codepage::Utf8ToCp932("ひみつ;pw"));
  // The password is stored protected, never as its text.
  EXPECT_EQ(quenlow::testing::ReadTextFile(home_.hive_file()).find("ひみつ"), std::string::npos);
}

// The fields follow the selection both ways: "Home ISP" fills them, and going back to "Office
// ISP", which has nothing stored here, empties the user name rather than leaving the previous one.
TEST_F(EntryDialogTest, ChoosingAnEntryWithStoredCredentialsShowsThem) {
  StoreCredentials(kHome, "home-user", "home-pw");
  Run([](TSelEntryForm& form) {
    ChooseEntry(form, QStringLiteral("Home ISP"));
    EXPECT_EQ(form.edtUserName->text(), QStringLiteral("home-user"));
    EXPECT_EQ(form.edtPassword->text(), QStringLiteral("home-pw"));
    EXPECT_TRUE(form.btnOk->isEnabled());
    ChooseEntry(form, QStringLiteral("Office ISP"));
    EXPECT_TRUE(form.edtUserName->text().isEmpty());
  });
  // Two choices but one warning, since the second choice is the shared entry.
  EXPECT_EQ(harness_.boxes.texts(), std::vector<QString>{kChosenNotShared});
}

// Nothing is stored, so the walk starts at "Office ISP". Down, Down, Up, Up lands on "Home ISP",
// "会社の回線", "Home ISP" and "Office ISP"; the first three are not shared, hence three warnings, and
// "Home ISP" warns each time it is reached.
TEST_F(EntryDialogTest, ArrowKeysInTheClosedListWarnAtEveryEntryNotShared) {
  Run([](TSelEntryForm& form) {
    form.cbxEntry->setFocus();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
      QTest::keyClick(form.cbxEntry, key);
    }
    EXPECT_EQ(form.cbxEntry->currentText(), QStringLiteral("Office ISP"));
  });
  EXPECT_EQ(harness_.boxes.texts(),
            (std::vector<QString>{kChosenNotShared, kChosenNotShared, kChosenNotShared}));
}

TEST_F(EntryDialogTest, AnEnumerationErrorGivesAnEmptyListWithoutMark) {
  // The service reads its phonebook for every request: a damaged one fails the listing.
  quenlow::testing::WriteTextFile(service_.phonebook_path(), "[Office ISP\n");
  // The dialog still opens in this case, unlike when the service cannot be reached. With no
  // entries there is no selection, which Qt gives as index -1, and OK stays disabled.
  Run([](TSelEntryForm& form) {
    EXPECT_EQ(form.cbxEntry->count(), 0);
    EXPECT_EQ(form.cbxEntry->currentIndex(), -1);
    EXPECT_FALSE(form.btnOk->isEnabled());
  });
  // The error text stands where the shared entry's name would be. It is kept in the dialog and not
  // reported in a box.
  EXPECT_EQ(dialog().SharedEntryName(), "Error:RasEnumEntry");
  EXPECT_TRUE(harness_.boxes.shown().empty());
}

// Run returns Rejected both here and after a plain cancel, so the flag is what tells them apart:
// the script must never get the chance to act on the dialog.
TEST_F(EntryDialogTest, AFailedListIsReportedAndTheDialogClosesWithCancelAtOnce) {
  service_.Stop();
  bool script_ran = false;
  EXPECT_EQ(Run([&](TSelEntryForm&) { script_ran = true; }), QDialog::Rejected);
  EXPECT_FALSE(script_ran);
  EXPECT_FALSE(dialog().isVisible());
  // An ASSERT, because the next check reads the first box and must not run when there is none.
  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  // The reader's error text: the connection was refused.
  EXPECT_EQ(
      harness_.boxes.shown()[0].request.text,
      QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n") +
          QString::fromStdString(codepage::Cp932ToUtf8(client::FormatWin32Error(ECONNREFUSED))));
}

// Deleting the key file leaves the user names readable and the passwords not. The default entry is
// "Home ISP", so the first failure already happens while the dialog is being shown.
TEST_F(EntryDialogTest, AnUnreadablePasswordIsSaidOncePerEntryAndLeavesTheFieldEmpty) {
  StoreSettings({.default_entry = kHome});
  StoreCredentials(kHome, "home-user", "home-pw");
  StoreCredentials(kCompany, "company-user", "company-pw");
  std::filesystem::remove(home_.path() / "data" / "quenlow" / "user.key");
  const QString unreadable = QStringLiteral("の保存されているパスワードを読めません");

  Run([&](TSelEntryForm& form) {
    EXPECT_EQ(form.cbxEntry->currentText(), QStringLiteral("Home ISP"));
    EXPECT_TRUE(form.edtPassword->text().isEmpty());
    // The placeholder marks a password that is stored but cannot be read. It has to go away for
    // "Office ISP", which has no stored password, or it would describe the wrong entry.
    EXPECT_FALSE(form.edtPassword->placeholderText().isEmpty());
    ChooseEntry(form, QStringLiteral("Office ISP"));
    EXPECT_TRUE(form.edtPassword->placeholderText().isEmpty());
    // The second visit to "Home ISP" must not raise its password box again; the next line visits
    // "会社の回線" for the first time and does raise one.
    ChooseEntry(form, QStringLiteral("Home ISP"));
    ChooseEntry(form, QStringLiteral("会社の回線"));
    form.edtUserName->setText(QStringLiteral("company-user"));
    form.edtPassword->setText(QStringLiteral("new-pw"));
    form.btnOk->click();
  });

  // The warnings about entries that are not shared land in the same list, so only the password
  // boxes are picked out. Cutting each text where the common part begins leaves just the piece
  // that names the entry.
  std::vector<QString> password_boxes;
  for (const QString& text : harness_.boxes.texts()) {
    if (text.contains(unreadable)) password_boxes.push_back(text.left(text.indexOf(unreadable)));
  }
  EXPECT_EQ(password_boxes, (std::vector<QString>{QStringLiteral("エントリー「Home ISP」"),
                                                  QStringLiteral("エントリー「会社の回線」")}));
  // With the old key gone, a newly typed password can still be stored and read back.
  EXPECT_EQ(StoredPassword(kCompany), "new-pw");
}

// The echo mode hides the text, but the style decides which character is drawn for it. The edit is
// passed along because a style may answer differently for each widget.
TEST_F(EntryDialogTest, ThePasswordShowsStars) {
  dialog().edtPassword->setText(QStringLiteral("abc"));
  EXPECT_EQ(dialog().edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog().edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                     dialog().edtPassword),
            '*');
}

// Draws item `index` into a white picture of `size` with cbxEntryDrawItem.
QImage DrawItem(TSelEntryForm& form, int index, QSize size) {
  // The white ground matters to Inked, which takes every pixel that is not white as drawn. The
  // painter gets its font, brush and pen here, before the handler is called directly, without the
  // combo box painting itself.
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(form.cbxEntry->font());
  painter.setBrush(Qt::white);
  painter.setPen(Qt::black);
  form.cbxEntryDrawItem(painter, index, QRect(QPoint(0, 0), size), QStyle::State_None);
  return image;
}

// The bounding box of the pixels that differ from white, within `area`.
QRect Inked(const QImage& image, const QRect& area) {
  // Starts as a null rectangle. Uniting it with a pixel gives that pixel, and if nothing was drawn
  // it stays null, so isEmpty() on the result means an untouched area.
  QRect inked;
  // QRect's bottom() and right() are the last row and column inside it, hence `<=`. For QRect(16,
  // 0, 233, 16) the columns run from 16 to 248, the last one of a 249-pixel picture.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) != QColor(Qt::white)) inked |= QRect(x, y, 1, 1);
    }
  }
  return inked;
}

TEST_F(EntryDialogTest, TheSharedEntryIsDrawnWithTheMarkAndEveryTextLeavesItsRoom) {
  Run([](TSelEntryForm& form) {
    struct DrawCase {
      int index;
      int height;
      bool marked;
    };
    // Index 0 is the shared "Office ISP" and index 1 is "Home ISP". The third row draws the shared
    // entry again in a taller item, where the text has to move down.
    for (const DrawCase& row : {DrawCase{.index = 0, .height = 16, .marked = true},
                                DrawCase{.index = 1, .height = 16, .marked = false},
                                DrawCase{.index = 0, .height = 22, .marked = true}}) {
      SCOPED_TRACE(row.index);
      const QImage image = DrawItem(form, row.index, QSize(249, row.height));
      const QImage mark = ShareMarkPixmap().toImage();
      // The left 16 columns belong to the mark alone. They must stay blank for an entry that is
      // not shared, which also shows that its text does not slide left into the free room.
      const QRect mark_area = Inked(image, QRect(0, 0, 16, row.height));
      EXPECT_EQ(mark_area.isEmpty(), !row.marked);
      if (row.marked) {
        // Read at the same coordinates for heights 16 and 22, so the mark is expected at the
        // item's top left corner and not centred in the taller item.
        EXPECT_EQ(image.pixelColor(9, 10), mark.pixelColor(9, 10));
      }
      // Text at x = left + 16 + 6, its top at (font height + item height) / 2 with the
      // negative 12-pixel font height.
      const QRect text = Inked(image, QRect(16, 0, 233, row.height));
      ASSERT_FALSE(text.isEmpty());
      EXPECT_GE(text.left(), 22);
      // Up to two pixels of slack, since a glyph's ink may begin a little to the right of where
      // its text starts.
      EXPECT_LE(text.left(), 24);
      // A lower bound only, because ink begins below the top of the text's box. It gives (16 - 12)
      // / 2 = 2 for the first two rows and (22 - 12) / 2 = 5 for the third.
      EXPECT_GE(text.top(), (row.height - 12) / 2);
    }
  });
}

// The stored entry is found without regard to letter case, its exact spelling first; the shared
// entry's mark and the not-shared warning compare names exactly.
class LetterCaseTest : public ::testing::Test {
 protected:
  // The phonebook holds "home isp" and "Home ISP" side by side and only the second is shared, so a
  // comparison that ignored letter case in the wrong place would show up.
  LetterCaseTest() {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"Home ISP"));
    service_.Start();
    port_.emplace(service_.port());
    harness_.pipe.connection_settings().set_server_name(kTestServerName);
  }

  TemporaryHome home_;
  quenlow::testing::ServiceProcess service_{"[Office ISP]\n[home isp]\n[Home ISP]\n[ＡＢＣ回線]\n"};
  std::optional<ServerPort> port_;
  ClientHarness harness_;
};

// The names are written in UTF-8 and converted to CP932 only when stored, the form in which the
// settings keep them.
struct LetterCaseCase {
  const char* name;
  const char* stored;    // UTF-8
  const char* selected;  // UTF-8
  bool warns_not_shared;
};

class StoredEntryLookupTest : public LetterCaseTest,
                              public ::testing::WithParamInterface<LetterCaseCase> {};

// Two rules meet here: finding the stored entry may ignore letter case, but the warning may not.
// "home isp" is selected and still warns, although it differs from the shared name only in case.
TEST_P(StoredEntryLookupTest, TheStoredEntryIsFoundWhateverItsLetterCase) {
  StoreSettings({.default_entry = codepage::Utf8ToCp932(GetParam().stored)});
  harness_.dialogs.Then("SelEntryForm", [](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    EXPECT_EQ(form.cbxEntry->currentText(), QString::fromUtf8(GetParam().selected));
  });
  harness_.dialogs.Run(*harness_.entry_form);
  EXPECT_EQ(harness_.boxes.texts(), GetParam().warns_not_shared
                                        ? std::vector<QString>{kCurrentNotShared}
                                        : std::vector<QString>{});
}

// In the last row "ａｂｃ" finds "ＡＢＣ", so ignoring letter case has to cover full-width letters as
// well as ASCII ones.
INSTANTIATE_TEST_SUITE_P(
    Stored, StoredEntryLookupTest,
    ::testing::Values(
        LetterCaseCase{.name = "ExactSpellingOfTheShared",
                       .stored = "Home ISP",
                       .selected = "Home ISP",
                       .warns_not_shared = false},
        // "home isp" comes first in the list; the exact spelling still wins.
        LetterCaseCase{.name = "ExactSpellingOfAnotherCase",
                       .stored = "home isp",
                       .selected = "home isp",
                       .warns_not_shared = true},
        // No exact match: the first entry that differs only in case, which is not the shared one.
        LetterCaseCase{.name = "OtherCase",
                       .stored = "HOME ISP",
                       .selected = "home isp",
                       .warns_not_shared = true},
        LetterCaseCase{.name = "FullWidthLetters",
                       .stored = "ａｂｃ回線",
                       .selected = "ＡＢＣ回線",
                       .warns_not_shared = true}),
    RowName<LetterCaseCase>);

// Index 2 is "Home ISP". Index 1, "home isp", must stay without a mark, and no warning may appear
// because the preselected entry is the shared one.
TEST_F(LetterCaseTest, OnlyTheSharedEntrysExactSpellingIsMarked) {
  harness_.dialogs.Then("SelEntryForm", [](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    // Nothing stored: the shared entry is preselected by its exact name.
    EXPECT_EQ(form.cbxEntry->currentText(), QStringLiteral("Home ISP"));
    for (const int index : {0, 1, 2, 3}) {
      SCOPED_TRACE(index);
      const QImage image = DrawItem(form, index, QSize(249, 16));
      EXPECT_EQ(Inked(image, QRect(0, 0, 16, 16)).isEmpty(), index != 2);
    }
  });
  harness_.dialogs.Run(*harness_.entry_form);
  EXPECT_TRUE(harness_.boxes.shown().empty());
}

// Nothing the service would refuse is stored: the entry dialog measures the requests made from
// what the user chose and typed, in CP932 bytes.
const std::string kEntry244(244, 'E');
// 241 + 2 bytes: "あ" counts the two bytes CP932 gives it (three in UTF-8). The status request
// fits exactly; a dial request with any user name does not.
const std::string kEntry243 = std::string(241, 'X') + "あ";

// `accepted` chooses which half of the test applies. `box_says` is read only for refused rows, so
// accepted ones leave it empty.
struct LengthCase {
  const char* name;
  std::string entry;     // UTF-8
  std::string user;      // UTF-8
  std::string password;  // UTF-8
  bool accepted;
  const char* box_says;  // a piece of the refusal's text
};

// The two long names are entries of the service's phonebook because the dialog offers only what
// the service lists. Neither of them is shared.
class RequestLengthTest : public ::testing::TestWithParam<LengthCase> {
 protected:
  RequestLengthTest() {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"Office ISP"));
    service_.Start();
    port_.emplace(service_.port());
    harness_.pipe.connection_settings().set_server_name(kTestServerName);
  }

  TemporaryHome home_;
  quenlow::testing::ServiceProcess service_{"[Office ISP]\n[" + kEntry244 + "]\n[" + kEntry243 +
                                            "]\n"};
  std::optional<ServerPort> port_;
  ClientHarness harness_;
};

TEST_P(RequestLengthTest, TooLongIsRefusedWithItsReasonAndNothingIsStored) {
  const LengthCase& row = GetParam();
  // Noted inside the script, right after the click, because the dialog is closed in any case by
  // the time Run returns.
  bool open_after_ok = false;
  harness_.dialogs.Then("SelEntryForm", [&](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    // An ASSERT in a lambda leaves only the lambda. The test itself goes on, with the dialog left
    // as it was at that point.
    ASSERT_EQ(form.cbxEntry->count(), 3);
    ChooseEntry(form, QString::fromStdString(row.entry));
    ASSERT_EQ(form.cbxEntry->currentText(), QString::fromStdString(row.entry));
    form.edtUserName->setText(QString::fromStdString(row.user));
    form.edtPassword->setText(QString::fromStdString(row.password));
    form.btnOk->click();
    open_after_ok = form.isVisible();
  });
  const int result = harness_.dialogs.Run(*harness_.entry_form);

  const std::vector<QString> texts = harness_.boxes.texts();
  // Every entry but "Office ISP" is not shared, and says so when chosen.
  const std::size_t refusals = texts.size() - (row.entry == "Office ISP" ? 0 : 1);
  if (row.accepted) {
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(refusals, 0U);
    const std::string entry = codepage::Utf8ToCp932(row.entry);
    EXPECT_EQ(StoredString("DefaultEntry"), entry);
    EXPECT_EQ(StoredString("UserName", entry), codepage::Utf8ToCp932(row.user));
    EXPECT_EQ(StoredPassword(entry), codepage::Utf8ToCp932(row.password));
  } else {
    // A refusal keeps the dialog open so that the user can shorten the input.
    EXPECT_TRUE(open_after_ok);
    ASSERT_EQ(refusals, 1U);
    EXPECT_TRUE(texts.back().contains(QString::fromUtf8(row.box_says)))
        << texts.back().toStdString();
    EXPECT_EQ(harness_.boxes.shown().back().request.caption, QStringLiteral("エントリーの設定"));
    EXPECT_EQ(StoredString("DefaultEntry"), "");
    // Looks through the whole store and not under one entry, so a user name written under any name
    // would be found.
    EXPECT_FALSE(quenlow::testing::ReadTextFile(home_.hive_file()).find("UserName") !=
                 std::string::npos);
  }
}

// The rows show the limit on entry, user and password together: 10 + 200 + 33 = 243 bytes pass,
// while 10 + 200 + 34 = 244 are refused. An entry of 243 bytes with a user name of one byte also
// makes 244, and an entry of 244 is refused on its own.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RequestLengthTest,
    ::testing::Values(LengthCase{.name = "EntryNameOverTheLimit",
                                 .entry = kEntry244,
                                 .user = "u",
                                 .password = "",
                                 .accepted = false,
                                 .box_says = "このエントリー名は長すぎる"},
                      LengthCase{.name = "CredentialsAtTheLimit",
                                 .entry = "Office ISP",
                                 .user = std::string(200, 'u'),
                                 .password = std::string(33, 'p'),
                                 .accepted = true,
                                 .box_says = ""},
                      LengthCase{.name = "CredentialsOneByteOver",
                                 .entry = "Office ISP",
                                 .user = std::string(200, 'u'),
                                 .password = std::string(34, 'p'),
                                 .accepted = false,
                                 .box_says = "合わせて 244 バイト"},
                      // 100 double-byte characters: 200 bytes in CP932 (300 in UTF-8).
                      LengthCase{.name = "DoubleByteCountedAsTwo",
                                 .entry = "Office ISP",
                                 .user =
                                     [] {
                                       // Built in a loop because std::string can repeat a single
                                       // char but not a character of several bytes. With the
                                       // entry's 10 bytes and the password's 33 the total is 243,
                                       // just within the limit.
                                       std::string name;
                                       for (int i = 0; i < 100; ++i) name += "山";
                                       return name;
                                     }(),
                                 .password = std::string(33, 'p'),
                                 .accepted = true,
                                 .box_says = ""},
                      LengthCase{.name = "EntryAtTheLimitLeavesNoRoom",
                                 .entry = kEntry243,
                                 .user = "u",
                                 .password = "",
                                 .accepted = false,
                                 .box_says = "合わせて 244 バイト"}),
    RowName<LengthCase>);

// The shared table of fields at and over a request's limits, as the entry dialog sees them: the
// service lists the row's entry, the user types the row's user ID and password.
class RequestRoomTableTest : public ::testing::TestWithParam<quenlow::testing::RequestRoomCase> {
 protected:
  // GetParam() already works in the constructor and in the member initializers, as GoogleTest sets
  // the parameter before it creates the fixture. Each row thus gets a service with a phonebook of
  // its own.
  RequestRoomTableTest() {
    // Shared, so that choosing it is no warning of its own.
    service_.SetMachineHive(
        quenlow::testing::MachineHiveSharing(codepage::Cp932ToUtf16(GetParam().entry_cp932)));
    service_.Start();
    port_.emplace(service_.port());
    harness_.pipe.connection_settings().set_server_name(kTestServerName);
  }
  // The table gives its fields as CP932 bytes, and the widgets take Unicode text.
  static QString Typed(const std::string& cp932) {
    return QString::fromStdString(codepage::Cp932ToUtf8(cp932));
  }

  TemporaryHome home_;
  // The phonebook is written in UTF-8, so the table's CP932 name is converted before it goes
  // between the brackets.
  quenlow::testing::ServiceProcess service_{"[" + codepage::Cp932ToUtf8(GetParam().entry_cp932) +
                                            "]\n"};
  std::optional<ServerPort> port_;
  ClientHarness harness_;
};

// Works out from the row which message the dialog should give, if any, then checks either that
// everything was stored or that just this one box appeared and no default entry was saved.
TEST_P(RequestRoomTableTest, OnlyWhatARequestCarriesIsStored) {
  const quenlow::testing::RequestRoomCase& row = GetParam();
  harness_.dialogs.Then("SelEntryForm", [&](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    ChooseEntry(form, Typed(row.entry_cp932));
    form.edtUserName->setText(Typed(row.user_cp932));
    form.edtPassword->setText(Typed(row.password_cp932));
    form.btnOk->click();
  });
  const int result = harness_.dialogs.Run(*harness_.entry_form);

  // The dialog refuses in this order: the entry's own room, a character no field may hold, then
  // the dial request's room. A field over 255 bytes is over the dial's room too.
  const bool tab = (row.user_cp932 + row.password_cp932).find('\t') != std::string::npos;
  // Stays empty when the row should be accepted. The branches follow the dialog's own order, so a
  // row with a tab that is also too long for a dial request expects the message about the tab.
  std::string says;
  if (!row.status_fits) {
    // The message gives the size of the entry name alone, in CP932 bytes; the one for the dial
    // request gives the total for the fields together.
    says = std::to_string(row.entry_cp932.size()) + " バイトあり";
  } else if (tab) {
    says = "タブ文字";
  } else if (!row.dial_fits) {
    says = "合わせて " + std::to_string(row.names_bytes) + " バイト";
  }
  const std::vector<QString> texts = harness_.boxes.texts();
  if (says.empty()) {
    EXPECT_EQ(result, QDialog::Accepted);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(texts.empty()) << texts.front().toStdString();
    EXPECT_EQ(StoredString("UserName", row.entry_cp932), row.user_cp932);
    EXPECT_EQ(StoredPassword(row.entry_cp932), row.password_cp932);
  } else {
    // Since the row's entry is shared, choosing it adds no warning, and the single box has to be
    // the refusal.
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_TRUE(texts.back().contains(QString::fromStdString(says))) << texts.back().toStdString();
    EXPECT_EQ(StoredString("DefaultEntry"), "");
  }
}

// Runs over the whole shared table, so a row added there is tested here too and needs the same
// fields filled in.
INSTANTIATE_TEST_SUITE_P(Fields, RequestRoomTableTest,
                         ::testing::ValuesIn(quenlow::testing::kRequestRoomCases),
                         RowName<quenlow::testing::RequestRoomCase>);

}  // namespace
}  // namespace quenlow::gui::testing
