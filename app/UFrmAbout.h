#pragma once
// The About box: the program's name, its role and its version beside a picture. It lives as
// long as the program and is shown modally, centred on the desktop. "OK" (by click, Enter or
// Space) or the title bar closes it; Escape does not.

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* Parent = nullptr);
  ~TfrmAbout() override;

  QLabel* iAbout = nullptr;
  QFrame* pnlAbout = nullptr;
  QPlainTextEdit* mmAbout = nullptr;
  QPushButton* btnDismiss = nullptr;

  // The Qt resource the picture is read from, through Qt's GIF reader.
  static constexpr const char* kPicture = ":/tarvex/about.gif";

 protected:
  void showEvent(QShowEvent* Event) override;
  // Escape does nothing: the box has only "OK", which closes it, as does the title bar.
  void keyPressEvent(QKeyEvent* Event) override;
};
