// The message boxes as QtMessageBoxService builds them: text, title rule, icon and buttons, and
// a picture of each for review.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <stdexcept>

#include "client/gui/message_box_service.h"
#include "client/gui/user_messages.h"
#include "common/codepage.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// A request together with what the box made from it must show. Title, icon and buttons are written
// out instead of being read from the request, so a wrong choice in the function that makes the
// request is caught too. The text has no such column: it is only compared with the request's own.
struct BoxCase {
  const char* name;
  MessageBoxRequest request;
  QString title;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, TheBoxCarriesTextTitleIconAndButtons) {
  // The box is built directly and not run through the service, so no modal loop waits for an
  // answer. With a null parent the unique_ptr is its sole owner.
  const std::unique_ptr<QMessageBox> box = BuildMessageBox(nullptr, GetParam().request);
  EXPECT_EQ(box->text(), GetParam().request.text);
  EXPECT_EQ(box->windowTitle(), GetParam().title);
  EXPECT_EQ(box->icon(), GetParam().icon);
  EXPECT_EQ(box->standardButtons(), GetParam().buttons);
  // What Escape must mean, the most cautious button first: Cancel for a box with OK and Cancel, No
  // for one with Yes and No, and OK where it stands alone. A box for which Escape counted as Yes
  // would confirm by accident.
  const QMessageBox::StandardButton escape =
      GetParam().buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
      : GetParam().buttons.testFlag(QMessageBox::No)   ? QMessageBox::No
                                                       : QMessageBox::Ok;
  EXPECT_EQ(box->escapeButton(), box->button(escape));
  // Unlike exec(), show() returns at once. It comes before the width is read because a box gets
  // its final size from its layout when it is shown.
  box->show();
  // Fits a 1280-pixel screen at scale 2.
  EXPECT_LE(box->width(), 640);
  SaveScreenshot(*box, QStringLiteral("box_") + QString::fromLatin1(GetParam().name));
  box->close();
}

// The errors, and the exception after them, must stay above the table whose rows use them: objects
// at namespace scope in one file are initialised in the order they are defined.
const Error kDamagedHive =
    Error(ErrorCode::kHiveMissingEquals).InFile("/home/yamada/.config/quenlow/user.reg").AtLine(4);
const Error kNoPort = Error(ErrorCode::kInvalidPort).About("gateway");
const Error kNoKey =
    Error(ErrorCode::kKeyFileMissing).InFile("/home/yamada/.local/share/quenlow/user.key");

const std::runtime_error kWrongType(
    "設定の値「StatusDetail」の種類が正しくないため読めません（32 ビット整数 "
    "(dword)であるはずです）。");

// Functions that are given a title must pass it on, as in the rows titled エントリーの設定 or Quenlow; the
// rest must come out as QuenlowClient. A row's name also becomes part of its picture's file name,
// so comm_error is saved as box_comm_error.png and a name used twice would overwrite a picture.
// Entry names with Japanese letters are turned into CP932 first, the encoding these functions take
// them in. A new box needs a row here to have its title, icon, buttons and Escape key checked.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(
        BoxCase{.name = "server_unreachable",
                .request = ServerUnreachableBox("Win32 Error (111) : Connection refused"),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "comm_error",
                .request = CommErrorBox(113),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "registry",
                .request = RegistryFailureBox(),
                .title = "QuenlowClient",
                .icon = QMessageBox::Critical,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "registry_damaged_file",
                .request = RegistryFailureBox(&kDamagedHive),
                .title = "QuenlowClient",
                .icon = QMessageBox::Critical,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "invalid_port",
                .request = InvalidPortBox(kNoPort),
                .title = "QuenlowClient",
                .icon = QMessageBox::Critical,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "entry_name_too_long",
                .request = EntryNameTooLongBox("エントリーの設定", 244, 243),
                .title = "エントリーの設定",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "credentials_too_long",
                .request = CredentialsTooLongBox("エントリーの設定", 250, 243),
                .title = "エントリーの設定",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "stored_entry_too_long",
                .request = StoredEntryTooLongBox(std::string(244, 'E')),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "dial_request_too_long",
                .request = DialRequestTooLongBox(250, 243),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "password_unreadable",
                .request = PasswordUnreadableBox(codepage::Utf8ToCp932("本社 ISP"), kNoKey),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "dial_without_password",
                .request = DialWithoutPasswordBox(codepage::Utf8ToCp932("本社 ISP")),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "server_name_required",
                .request = ServerNameRequiredBox("Quenlow"),
                .title = "Quenlow",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok | QMessageBox::Cancel},
        BoxCase{.name = "current_entry_not_shared",
                .request = CurrentEntryNotSharedBox("エントリーの設定"),
                .title = "エントリーの設定",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "chosen_entry_not_shared",
                .request = ChosenEntryNotSharedBox("エントリーの設定"),
                .title = "エントリーの設定",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "exception",
                .request = ExceptionBox(kWrongType),
                .title = "QuenlowClient",
                .icon = QMessageBox::Critical,
                .buttons = QMessageBox::Ok},
        BoxCase{.name = "confirm_server_identity",
                .request = ConfirmServerIdentityBox(
                    "10.213.0.1", "SHA256:9sC2uZkq0m4Jt1Hq7gVJfXc1o3w0e7d2RkzYpQ8bLx4"),
                .title = "QuenlowClient",
                .icon = QMessageBox::Warning,
                .buttons = QMessageBox::Yes | QMessageBox::No}),
    RowName<BoxCase>);

TEST(MessageTextTest, TheProbeFailureNamesTheSystemErrorAfterTheFixedText) {
  // CommErrorBox gets just the number and finds the words for it itself. They depend on the
  // system, so the comparison stops after the colon.
  EXPECT_TRUE(CommErrorBox(111).text.startsWith(QStringLiteral(
      "サーバーと通信ができません\n\nサーバーサービスが起動しているかサーバー名を確認"
      "してください\n\nWin32 Error (111) : ")));
  // Here the error text is handed in, so the whole message can be compared. It goes in as CP932
  // bytes and must come out as readable Unicode: taken for UTF-8, 拒否 would be garbled.
  EXPECT_EQ(ServerUnreachableBox(codepage::Utf8ToCp932("Win32 Error (5) : 拒否")).text,
            QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n"
                           "Win32 Error (5) : 拒否"));
}

}  // namespace
}  // namespace quenlow::gui::testing
