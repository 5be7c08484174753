// The windows as designed: sizes, places, fonts, captions with accelerators, hints, default
// and cancel buttons, tab order, and the pictures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "client/gui/bevel_panel.h"
#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/pixel_art_icons.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/gui_test_environment.h"

namespace quenlow::gui::testing {
namespace {

// Labels size themselves to their text: the designed size is their least size.
enum class Sizing { kExact, kAtLeast, kPositionOnly };

// One row of a layout table. A null caption skips the text check, while an empty one demands that
// the control shows no text.
struct Place {
  const char* control;
  QRect geometry;  // in its parent's coordinates
  const char* caption = nullptr;
  Sizing sizing = Sizing::kExact;
};

// The home is declared before the harness, so it exists when the windows are built and goes only
// after them. The tests here never call Start: they read the windows as constructed.
class LayoutTest : public ::testing::Test {
 protected:
  // Finds a child by object name at any depth. A missing one is recorded as a failure and returned
  // as null, so callers must check before they use it.
  QWidget* Control(QWidget& window, const char* name) {
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Works through the whole table even after a failure, so one run reports each control that is
  // out of place. Positions count from the control's direct parent, so moving a control into
  // another container changes the numbers expected here.
  void ExpectPlaces(QWidget& window, const std::vector<Place>& places) {
    for (const Place& place : places) {
      SCOPED_TRACE(place.control);
      QWidget* control = Control(window, place.control);
      if (control == nullptr) continue;
      switch (place.sizing) {
        case Sizing::kExact:
          EXPECT_EQ(control->geometry(), place.geometry);
          break;
        // The place is exact, the size a range. With a designed width of 52 and a size hint of 60,
        // widths from 52 to 60 pass and 61 fails; the height has a lower bound only.
        case Sizing::kAtLeast:
          EXPECT_EQ(control->pos(), place.geometry.topLeft());
          EXPECT_GE(control->width(), place.geometry.width());
          EXPECT_GE(control->height(), place.geometry.height());
          // No more than the text needs.
          EXPECT_LE(control->width(),
                    std::max(place.geometry.width(), control->sizeHint().width()));
          break;
        // Width and height of the row are not read here, so the tables write them as 0.
        case Sizing::kPositionOnly:
          EXPECT_EQ(control->pos(), place.geometry.topLeft());
          break;
      }
      // Text is compared for buttons, check boxes among them, and for labels; on other kinds of
      // widget the caption goes unread.
      if (place.caption == nullptr) continue;
      if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        EXPECT_EQ(button->text(), QString::fromUtf8(place.caption));
      } else if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_EQ(label->text(), QString::fromUtf8(place.caption));
      }
    }
  }
  // The widgets Tab reaches from `first`, in order, until it comes round again.
  static std::vector<QWidget*> TabSequence(QWidget* first, const std::vector<QWidget*>& among) {
    std::vector<QWidget*> sequence;
    QWidget* widget = first;
    // Qt's focus chain is a ring, so the walk ends when it is back at the start. The test stands
    // at the bottom because the first widget would otherwise end the loop at once.
    do {
      // The chain also holds labels, containers and inner widgets, which `among` filters out.
      // TabFocus is a single bit that StrongFocus contains, hence the mask instead of a
      // comparison. Whether a widget is enabled is not looked at, so the disabled btnDiscon still
      // appears in the main window's sequence.
      if (std::find(among.begin(), among.end(), widget) != among.end() &&
          (widget->focusPolicy() & Qt::TabFocus) != 0) {
        sequence.push_back(widget);
      }
      widget = widget->nextInFocusChain();
    } while (widget != first);
    return sequence;
  }
  // QFontInfo tells which font the system really picked, not which one was asked for, so a machine
  // without IPAPGothic fails here although the widget requests it.
  static void ExpectFont(const QWidget* widget, int pixels) {
    SCOPED_TRACE(widget->objectName().toStdString());
    const QFontInfo info(widget->font());
    EXPECT_EQ(info.family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(info.pixelSize(), pixels);
  }

  TemporaryHome home_;
  ClientHarness harness_{TClientForm::kStatusInterval};
};

TEST_F(LayoutTest, MainWindow) {
  TClientForm& form = *harness_.client_form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenlow"));
  EXPECT_EQ(form.ClientArea->size(), QSize(352, 96));
  EXPECT_EQ(form.OuterHeight(), 140);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Label2 at 104 and memStatus at 120 lie below the 96 pixels of the client area: they belong to
  // the detail pane, which is still closed.
  ExpectPlaces(form, {{"Label4", {8, 8, 52, 13}, "ｻｰﾊﾞｰ名:", Sizing::kAtLeast},
                      {"Label1", {8, 32, 52, 13}, "ｴﾝﾄﾘｰ名:", Sizing::kAtLeast},
                      {"stxServer", {80, 8, 257, 16}, ""},
                      {"stxEntry", {80, 32, 257, 17}, ""},
                      {"btnConect", {16, 64, 75, 25}, "接続(&C)"},
                      {"btnDiscon", {120, 64, 75, 25}, "切断(&D)"},
                      {"btnDetail", {248, 64, 75, 25}, "状態>>(&D)"},
                      {"Label2", {16, 104, 53, 13}, "ステータス:", Sizing::kAtLeast},
                      {"memStatus", {16, 120, 321, 169}}});
  EXPECT_EQ(form.stxServer->frameShadow(), QFrame::Sunken);
  EXPECT_TRUE(form.btnConect->isDefault());
  EXPECT_FALSE(form.btnDiscon->isEnabled());
  // focusWidget() gives the child that was last handed the focus within the window, so this holds
  // without the window being shown or active.
  EXPECT_EQ(form.focusWidget(), form.btnConect);
  EXPECT_TRUE(form.memStatus->isReadOnly());
  EXPECT_EQ(form.memStatus->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.memStatus->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(form.memStatus->palette().color(QPalette::Base),
            form.palette().color(QPalette::Button));
  EXPECT_FALSE(form.tmrStatus->isActive());
  EXPECT_EQ(form.tmrStatus->interval(), 5000);

  // These controls have 13 pixels where the form and the log have 12, so their size cannot simply
  // be inherited from the form.
  for (const QWidget* control : std::initializer_list<const QWidget*>{
           form.Label4, form.Label1, form.stxServer, form.stxEntry, form.btnConect, form.btnDiscon,
           form.btnDetail, form.Label2}) {
    ExpectFont(control, 13);
  }
  ExpectFont(&form, 12);
  ExpectFont(form.memStatus, 12);
  EXPECT_EQ(form.stxServer->focusPolicy(), Qt::NoFocus);

  // The log is in the order while the pane shows it; closed, it lies below the window's edge.
  const std::vector<QWidget*> focusable{form.btnConect, form.btnDiscon, form.btnDetail,
                                        form.memStatus, form.stxServer, form.stxEntry};
  EXPECT_EQ(TabSequence(form.btnConect, focusable),
            (std::vector<QWidget*>{form.btnConect, form.btnDiscon, form.btnDetail}));
  // The click handler is a toggle: this call opens the pane and brings the log into the tab order,
  // and the one after the check closes it again.
  form.btnDetailClick();
  EXPECT_EQ(
      TabSequence(form.btnConect, focusable),
      (std::vector<QWidget*>{form.btnConect, form.btnDiscon, form.btnDetail, form.memStatus}));
  form.btnDetailClick();

  const QList<QAction*> menus = form.mnuMain->actions();
  // An assertion, since the lines below index into the list and would read past the end of a
  // shorter one.
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), QStringLiteral("ﾌｧｲﾙ(&F)"));
  EXPECT_EQ(menus[1]->text(), QStringLiteral("設定(&S)"));
  EXPECT_EQ(menus[2]->text(), QStringLiteral("ヘルプ(&H)"));
  EXPECT_EQ(form.mnuFile->actions(), QList<QAction*>{form.Exit1});
  EXPECT_EQ(form.Exit1->text(), QStringLiteral("終了(&X)"));
  // The tray's setting follows the design's two, and shows only where there is a tray (offscreen
  // there is none).
  EXPECT_EQ(form.mnuSettings->actions(),
            (QList<QAction*>{form.mnuServer, form.mnuEntry, form.mnuCloseToTray}));
  EXPECT_FALSE(form.mnuCloseToTray->isVisible());
  EXPECT_EQ(form.mnuCloseToTray->text(), QStringLiteral("ウィンドウを閉じても通知領域に残す(&T)"));
  EXPECT_EQ(form.mnuServer->text(), QStringLiteral("サーバーの設定(&S)"));
  EXPECT_EQ(form.mnuEntry->text(), QStringLiteral("エントリーの設定(&E)"));
  EXPECT_EQ(form.mnuVersion->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&V)"));
}

TEST_F(LayoutTest, ServerDialog) {
  TSelServerForm& form = *harness_.server_form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("サーバーの設定"));
  EXPECT_EQ(form.size(), QSize(351, 172));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  ExpectPlaces(form,
               {{"Label2", {56, 16, 75, 12}, "サーバー名(&S)", Sizing::kAtLeast},
                {"edtServer", {56, 32, 249, 20}},
                {"btnOK", {64, 72, 75, 25}, "設定(&S)"},
                {"btnCancel", {208, 72, 75, 25}, "取消(&C)"},
                {"chkTls", {24, 110, 310, 18}, "このコンピューター上のサーバーとも暗号化する(&T)"},
                {"btnForget", {24, 136, 150, 25}, "記録した身元を消す(&F)"}});
  // The controls added below the design's have room for their whole text.
  for (const QWidget* added : std::initializer_list<const QWidget*>{form.chkTls, form.btnForget}) {
    SCOPED_TRACE(added->objectName().toStdString());
    EXPECT_GE(added->width(), added->sizeHint().width());
    // right() is the last pixel inside the widget. For chkTls that is 24 + 310 - 1 = 333, within
    // the limit of 351 - 8 = 343.
    EXPECT_LE(added->geometry().right(), form.width() - 8);
  }
  EXPECT_EQ(form.Label2->buddy(), form.edtServer);
  EXPECT_TRUE(form.btnOK->isDefault());
  EXPECT_FALSE(form.btnOK->isEnabled());
  ExpectFont(&form, 12);
  ExpectFont(form.edtServer, 12);
  // The dialog's tab order runs through the original controls first and then the two added below
  // them.
  EXPECT_EQ(TabSequence(form.edtServer,
                        {form.edtServer, form.btnOK, form.btnCancel, form.chkTls, form.btnForget}),
            (std::vector<QWidget*>{form.edtServer, form.btnOK, form.btnCancel, form.chkTls,
                                   form.btnForget}));
}

TEST_F(LayoutTest, EntryDialog) {
  TSelEntryForm& form = *harness_.entry_form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("エントリーの設定"));
  EXPECT_EQ(form.size(), QSize(352, 222));
  ExpectPlaces(form, {{"Label1", {56, 16, 77, 12}, "エントリー名(&E)", Sizing::kAtLeast},
                      {"cbxEntry", {56, 30, 249, 22}},
                      {"Label3", {56, 64, 75, 12}, "ユーザーID(&U)", Sizing::kAtLeast},
                      {"edtUserName", {56, 80, 249, 20}},
                      {"Label4", {56, 112, 69, 12}, "パスワード(&P)", Sizing::kAtLeast},
                      {"edtPassword", {56, 128, 249, 20}},
                      {"btnOk", {64, 176, 75, 25}, "設定(&S)"},
                      {"btnCancel", {232, 176, 75, 25}, "取消(&C)"}});
  // A label's accelerator works by giving the focus to its buddy. Without these links Alt+E, Alt+U
  // and Alt+P would no longer lead to the list, the user name and the password.
  EXPECT_EQ(form.Label1->buddy(), form.cbxEntry);
  EXPECT_EQ(form.Label3->buddy(), form.edtUserName);
  EXPECT_EQ(form.Label4->buddy(), form.edtPassword);
  EXPECT_EQ(form.cbxEntry->toolTip(),
            QStringLiteral("アイコンが表示されているエントリーは共有されています"));
  EXPECT_EQ(form.edtUserName->toolTip(), QStringLiteral("エントリーと同じユーザーIDを入力します"));
  EXPECT_EQ(form.edtPassword->toolTip(), QStringLiteral("エントリーと同じパスワードを入力します"));
  EXPECT_FALSE(form.cbxEntry->isEditable());
  EXPECT_EQ(form.cbxEntry->item_height(), 16);
  EXPECT_TRUE(form.btnOk->isDefault());
  EXPECT_FALSE(form.btnOk->isEnabled());
  // Must hold before Image(0) is asked for. The picture's 16 pixels equal the row height expected
  // of the list above.
  ASSERT_EQ(form.imgShare.Count(), 1);
  EXPECT_EQ(form.imgShare.Image(0).size(), QSize(16, 16));
  ExpectFont(&form, 12);
  ExpectFont(form.cbxEntry, 12);
  // Not the order on the screen: from the list, Tab goes to both buttons and only then to the two
  // text fields above them. Arranging the chain by position would fail here.
  EXPECT_EQ(TabSequence(form.cbxEntry, {form.cbxEntry, form.btnOk, form.btnCancel, form.edtUserName,
                                        form.edtPassword}),
            (std::vector<QWidget*>{form.cbxEntry, form.btnOk, form.btnCancel, form.edtUserName,
                                   form.edtPassword}));
}

TEST_F(LayoutTest, AboutBox) {
  TAboutBox& form = *harness_.about_box;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("バージョン情報"));
  EXPECT_EQ(form.size(), QSize(348, 213));
  ExpectPlaces(form, {{"Panel1", {8, 8, 331, 161}},
                      {"ProgramIcon", {28, 18, 32, 32}},
                      {"ProductName", {88, 16, 0, 0}, "Product Name", Sizing::kPositionOnly},
                      {"Version", {88, 40, 0, 0}, "Version", Sizing::kPositionOnly},
                      {"Copyright", {8, 80, 0, 0}, "Copyright", Sizing::kPositionOnly},
                      {"Comments", {8, 104, 314, 48}, "Comments"},
                      {"OKButton", {136, 180, 75, 25}, "OK"}});
  // Settles what the icon's row measures from: 28, 18 counts inside Panel1, which itself starts at
  // 8, 8, so a different parent would put the icon elsewhere with the same numbers.
  EXPECT_EQ(form.ProgramIcon->parentWidget(), form.Panel1);
  EXPECT_TRUE(form.Comments->wordWrap());
  EXPECT_TRUE(form.OKButton->isDefault());
  ExpectFont(&form, 12);
}

// After changing the pictures, run this test with QUENLOW_WRITE_ICONS=1 to ship them anew.
TEST(IconTest, TheShippedPicturesAreTheOnesTheProgramDraws) {
  // Only a value that reads as the number 1 writes; with the variable unset the conversion gives 0
  // and the shipped files are just compared.
  const bool write = qEnvironmentVariableIntValue("QUENLOW_WRITE_ICONS") == 1;
  for (const int size : {16, 32}) {
    SCOPED_TRACE(size);
    // arg() fills both places of %1, so 16 leads to data/icons/16x16/quenlowc.png.
    const QString file =
        QStringLiteral(QUENLOW_SOURCE_DIR "/data/icons/%1x%1/quenlowc.png").arg(size);
    // Writing comes before loading, so a writing run also proves that the saved file reads back as
    // the same picture.
    if (write) {
      ASSERT_TRUE(ProgramIconPixmap(size).save(file));
    }
    const QImage shipped(file);
    ASSERT_FALSE(shipped.isNull()) << file.toStdString();
    const QImage drawn = ProgramIconPixmap(size).toImage();
    EXPECT_EQ(drawn.size(), QSize(size, size));
    // QImage's comparison also looks at the pixel format, and a loaded PNG need not have the one a
    // pixmap converts to. Bringing both to ARGB32 leaves only size and pixels to differ.
    EXPECT_EQ(shipped.convertToFormat(QImage::Format_ARGB32),
              drawn.convertToFormat(QImage::Format_ARGB32));
  }
  EXPECT_EQ(ShareMarkPixmap().size(), QSize(16, 16));
}

}  // namespace
}  // namespace quenlow::gui::testing
