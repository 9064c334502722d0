#include "forms/mTdlgInfos.h"

#include <QPalette>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "app/mReports.h"
#include "forms/mFormSupport.h"
#include "ui_mTdlgInfos.h"

TdlgInfos::TdlgInfos(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::dlgInfos>()) {
  ui->setupUi(this);
  // Fixed pixel sizes: the layout does not follow the screen's text size.
  UseDesignFonts(this, false);
  AnchorControl(ui->edtLog, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  AnchorControl(ui->btnClose, Qt::RightEdge | Qt::BottomEdge);

  QPalette background = palette();
  background.setColor(QPalette::Window, background.color(QPalette::Button));
  setPalette(background);
  setAutoFillBackground(true);

  connect(ui->btnClose, &QPushButton::clicked, this, &TdlgInfos::btnCloseClick);
}

TdlgInfos::~TdlgInfos() = default;

void TdlgInfos::AddLine(const std::string& lineLabel, const std::string& lineValue) {
  // Every line goes into a block of its own after the last one, so the
  // empty first line of the text box stays above the report.
  QTextCursor cursor(ui->edtLog->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(QString::fromStdString(ReportLine(lineLabel, lineValue)));
}

std::string TdlgInfos::BoolText(bool condition) { return ::BoolText(condition); }

void TdlgInfos::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The report is written once, before the dialog appears, and not refreshed.
  if (!reportWritten_) {
    reportWritten_ = true;
    FormShow();
  }
}

void TdlgInfos::FormShow() {
  if (Troubleshooting) {
    ui->labLog->setText(QStringLiteral("Informationen zur Fehlersuche:"));
    ReportTroubleshooting();
  } else {
    ui->labLog->setText(QStringLiteral("Infos zur Startanwendung von Brisel Tavelin Zelvat:"));
    ReportInfos();
  }
  ui->edtLog->moveCursor(QTextCursor::Start);
}

void TdlgInfos::ReportInfos() {
  for (const std::string& line : InfosReportLines()) AddLine("", line);
}

void TdlgInfos::ReportTroubleshooting() {
  for (const std::string& line : TroubleshootingReportLines()) AddLine("", line);
}

void TdlgInfos::btnCloseClick() { close(); }

void ShowInfos(bool troubleshooting, QWidget* owner) {
  TdlgInfos dialog(owner);
  dialog.SetTroubleshooting(troubleshooting);
  dialog.exec();
}
