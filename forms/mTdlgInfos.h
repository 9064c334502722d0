// The diagnostics dialog: shows the Infos or the Fehlersuche report in a
// read-only text box.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class dlgInfos;
}

class TdlgInfos : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgInfos(QWidget* owner = nullptr);
  ~TdlgInfos() override;

  /// Chooses the report: false the Infos report, true the Fehlersuche
  /// report. Set before the dialog is shown.
  void SetTroubleshooting(bool troubleshooting) { Troubleshooting = troubleshooting; }

  /// Appends one report line (label + ":  " + value, or the value alone for
  /// an empty label) at the end of the text box.
  void AddLine(const std::string& lineLabel, const std::string& lineValue);

  /// "true" or "false".
  static std::string BoolText(bool condition);

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void btnCloseClick();

 private:
  void FormShow();
  void ReportInfos();
  void ReportTroubleshooting();

  std::unique_ptr<Ui::dlgInfos> ui;
  bool Troubleshooting = false;
  bool reportWritten_ = false;
};

/// Shows the Infos report (troubleshooting false) or the Fehlersuche report
/// (true) modally, centred over `owner`; returns when the user closed it.
void ShowInfos(bool troubleshooting, QWidget* owner = nullptr);
