// The version-information dialog: product name, version, copyright and comments read at run
// time from the version resource of the running program file.
#pragma once

#include <QDialog>
#include <filesystem>

class QLabel;
class QPushButton;

namespace quenlow::gui {

class BevelPanel;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 348;
  static constexpr int kClientHeight = 213;

  explicit TAboutBox(QWidget* parent = nullptr);

  // The program file whose version resource is shown; the running program unless set.
  void SetProgramFile(std::filesystem::path file) { program_file_ = std::move(file); }

  BevelPanel* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Comments;
  QPushButton* OKButton;

  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::filesystem::path program_file_ = "/proc/self/exe";
};

}  // namespace quenlow::gui
