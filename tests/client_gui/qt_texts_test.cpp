// Qt's own texts in the client's windows are Japanese whatever the locale: the buttons of the
// message boxes and the edit menus of the text fields.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <memory>

#include "client/gui/message_box_service.h"
#include "client/gui/user_messages.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/gui_test_environment.h"

namespace quenlow::gui::testing {
namespace {

TEST(QtTextsTest, TheBoxButtonsSayWhatTheBoxTextsAskFor) {
  // "…キャンセルを押してください" above a button that says キャンセル.
  const std::unique_ptr<QMessageBox> box =
      BuildMessageBox(nullptr, ServerNameRequiredBox("Quenlow"));
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
  EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

  QMessageBox question;
  question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(question.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
  EXPECT_TRUE(question.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
}

// The words of Qt's English edit menus.
bool HasEnglishWord(const QString& text) {
  const QString plain = QString(text).remove(QLatin1Char('&'));
  for (const char* word : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"}) {
    if (plain.contains(QLatin1String(word))) return true;
  }
  return false;
}

TEST(QtTextsTest, TheEditMenusOfTheLogAndTheFieldsAreJapanese) {
  TemporaryHome home;
  ClientHarness harness;
  struct MenuCase {
    const char* field;
    std::unique_ptr<QMenu> menu;
    QString expected;  // one action every menu of its kind has
  };
  MenuCase menus[] = {
      {"memStatus",
       std::unique_ptr<QMenu>(harness.client_form->memStatus->createStandardContextMenu()),
       QStringLiteral("すべてを選択")},
      {"edtServer",
       std::unique_ptr<QMenu>(harness.server_form->edtServer->createStandardContextMenu()),
       QStringLiteral("貼り付け")},
      {"edtUserName",
       std::unique_ptr<QMenu>(harness.entry_form->edtUserName->createStandardContextMenu()),
       QStringLiteral("元に戻す")},
  };
  for (const MenuCase& row : menus) {
    SCOPED_TRACE(row.field);
    bool found = false;
    for (const QAction* action : row.menu->actions()) {
      if (action->isSeparator()) continue;
      EXPECT_FALSE(HasEnglishWord(action->text())) << action->text().toStdString();
      found = found || action->text().startsWith(row.expected);
    }
    EXPECT_TRUE(found) << row.expected.toStdString();
  }
}

}  // namespace
}  // namespace quenlow::gui::testing
