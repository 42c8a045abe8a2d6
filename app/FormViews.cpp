/*
 * Adapts the form's controls to the three view interfaces that the sorting, settings and undo code
 * work through. FormSortWindow reads the criterion boxes and option items and drives the gauge,
 * status bar, lists and lamp for a run. FormSettingsWindow maps each settings criterion or option
 * to its box or menu item. FormUndoWindow drives the gauge and status bar and lends the run button
 * to the undo. Getters read the controls live. The only state the adapters keep is
 * FormSortWindow's gauge scale and FormUndoWindow's saved caption.
 */
#include "FormViews.h"

#include <utility>

#include "Settings.h"
#include "Sorting.h"
#include "Unit1.h"
#include "outil32_WIN.h"
#include "outil32_ini.h"
#include "platform_convert.h"

QString FormSortWindow::RootFolder() const {
    return m_form.JvDirectoryEdit1->Directory();
}
bool FormSortWindow::ByLetter() const {
    return m_form.chk_ABC->Checked();
}
bool FormSortWindow::ByYear() const {
    return m_form.chk_A->Checked();
}
bool FormSortWindow::ByMonth() const {
    return m_form.chk_M->Checked();
}
bool FormSortWindow::ByDay() const {
    return m_form.chk_D->Checked();
}
bool FormSortWindow::ByKind() const {
    return m_form.chk_TYPE->Checked();
}
QString FormSortWindow::KindSettingsFile() const {
    // An empty IniPath counts as unset and falls back to DefaultIniFile(), so the run always gets
    // a path to read kinds from.
    return IniPath.isEmpty() ? DefaultIniFile() : IniPath;
}
bool FormSortWindow::Journal() const {
    return m_form.chk_MOUCHARD->Checked();
}
bool FormSortWindow::Warnings() const {
    return m_form.chk_Dialogs->Checked();
}
bool FormSortWindow::AutoMode() const {
    return m_form.chk_AUTO->Checked();
}
bool FormSortWindow::AutoClose() const {
    return m_form.chk_AutoClose->Checked();
}
bool FormSortWindow::CaptureDate() const {
    return m_form.chk_PRISEDEVUE->Checked();
}
bool FormSortWindow::MoveFiles() const {
    return m_form.chk_DEPLACER->Checked();
}

QString FormSortWindow::Button1Caption() const {
    return m_form.Button1->Caption();
}
void FormSortWindow::setButton1Caption(const QString& caption) {
    m_form.Button1->setCaption(caption);
}
void FormSortWindow::setPanelText(int panel, const QString& text) {
    m_form.JvStatusBar1->setPanelText(panel, text);
}
void FormSortWindow::setGaugeMinValue(int value) {
    m_form.Gauge1->setMinValue(value);
}
void FormSortWindow::setGaugeMaxValue(int value) {
    // The file count is kept here because the gauge's own maximum is multiplied by 100 while a
    // large file copies, and it must be restored afterwards.
    m_gaugeMax = value;
    m_form.Gauge1->setMaxValue(value);
}
void FormSortWindow::setGaugeProgress(int value) {
    m_gaugeValue = value;
    // A whole-file value must be read against the file count. Left scaled, a value of 5 out of 20
    // files would show as 5 out of 2000.
    if (m_gaugeScaled) {
        m_gaugeScaled = false;
        m_form.Gauge1->setMaxValue(m_gaugeMax);
    }
    m_form.Gauge1->setProgress(value);
}
void FormSortWindow::fileCopyProgress(const QString& item, qint64 done, qint64 total) {
    // The gauge counts files; within a large one it moves by hundredths of a file.
    if (total > 0 && m_gaugeMax > 0 && m_gaugeMax < 10000000) {
        m_gaugeScaled = true;
        m_form.Gauge1->setMaxValue(m_gaugeMax * 100);
        m_form.Gauge1->setProgress((m_gaugeValue - 1) * 100 + int(100 * done / total));
    }
    // The copy text goes to panel 1 even when the gauge cannot be scaled.
    m_form.JvStatusBar1->setPanelText(1, sorting::CopyProgressText(item, done, total));
}
void FormSortWindow::showGauge() {
    m_form.Gauge1->raise();
    m_form.Gauge1->show();
}
void FormSortWindow::hideGauge() {
    m_form.Gauge1->hide();
    // Restores file units so that the next showGauge starts from a whole-file maximum and value,
    // not from the hundredths of the last large file.
    if (m_gaugeScaled) {
        m_gaugeScaled = false;
        m_form.Gauge1->setMaxValue(m_gaugeMax);
        m_form.Gauge1->setProgress(m_gaugeValue);
    }
}
void FormSortWindow::updateFileList() {
    m_form.JvFileListBox1->Update();
}
int FormSortWindow::fileCount() const {
    return m_form.JvFileListBox1->Count();
}
void FormSortWindow::selectFile(int index) {
    m_form.JvFileListBox1->setSelected(index, true);
}
QString FormSortWindow::selectedFileName() const {
    return m_form.JvFileListBox1->FileName();
}
QString FormSortWindow::fileItem(int index) const {
    const QString folder = m_form.JvFileListBox1->Directory();
    // The delimiter is added only when the folder lacks it. A folder ending in it gives folder +
    // name, and any other gives folder + delimiter + name. An index outside the list yields an
    // empty name from QStringList::value.
    return (folder.endsWith(ordalix::PathDelim) ? folder : folder + ordalix::PathDelim) +
           m_form.JvFileListBox1->Items().value(index);
}
void FormSortWindow::updateFolderList() {
    m_form.JvDirectoryListBox1->Update();
}
int FormSortWindow::folderCount() const {
    return m_form.JvDirectoryListBox1->Count();
}
int FormSortWindow::folderItemIndex() const {
    return m_form.JvDirectoryListBox1->ItemIndex();
}
QString FormSortWindow::folderItem(int index) const {
    return m_form.JvDirectoryListBox1->Items().value(index);
}
int FormSortWindow::innerTabIndex() const {
    return m_form.PageControl_Fichiers->TabIndex();
}
void FormSortWindow::stopTimer() {
    m_form.Timer1->stop();
}
void FormSortWindow::executeIniSave() {
    m_form.INI_Save->Execute();
}
bool FormSortWindow::settled(const QString& item) const {
    // A manual run treats every item as settled. Only during a timer-driven run is the form's
    // settle watch asked about each item.
    return !m_form.timerRun() || m_form.settleWatch().settled(item);
}
void FormSortWindow::runWarning(const QString& text, TMsgDlgType type) {
    // Outside an automatic run, the base class's handling applies unchanged.
    if (!m_form.timerRun()) {
        SortWindow::runWarning(text, type);
        return;
    }
    // A box would hold the automatic mode until someone came: the status bar says it on one
    // line, and the lamp's tip keeps it whole, as for a refusal.
    m_form.JvStatusBar1->setPanelText(0, text.simplified());
    m_form.JvLED1->setToolTip(QStringLiteral("Mode automatique\r\n\r\n") + text);
}
void FormSortWindow::showRefusal(const QString& reason) {
    // The status bar shows one line; the lamp's tip keeps the whole reason.
    m_form.JvStatusBar1->setPanelText(0, reason.section(QStringLiteral("\r\n"), 0, 0));
    m_form.JvLED1->setToolTip(QStringLiteral("Mode automatique\r\n\r\n") + reason);
}
void FormSortWindow::openRootFolder() {
    ShellOpenFolder(m_form.JvDirectoryEdit1->Directory());
}

namespace {

// Day has no return in the switch and falls to the final line, so Day and any value not listed get
// chk_D.
controls::CheckBox* box(TForm1& form, settings::Criterion which) {
    switch (which) {
    case settings::Criterion::Letter:
        return form.chk_ABC;
    case settings::Criterion::Year:
        return form.chk_A;
    case settings::Criterion::Month:
        return form.chk_M;
    case settings::Criterion::Kind:
        return form.chk_TYPE;
    case settings::Criterion::Day:
        break;
    }
    return form.chk_D;
}

// AutoMode falls to the final line in the same way, so it and any unlisted value get chk_AUTO.
controls::MenuItem* item(TForm1& form, settings::Option which) {
    switch (which) {
    case settings::Option::Journal:
        return form.chk_MOUCHARD;
    case settings::Option::AutoClose:
        return form.chk_AutoClose;
    case settings::Option::CaptureDate:
        return form.chk_PRISEDEVUE;
    case settings::Option::MoveFiles:
        return form.chk_DEPLACER;
    case settings::Option::Warnings:
        return form.chk_Dialogs;
    case settings::Option::AutoMode:
        break;
    }
    return form.chk_AUTO;
}

} // namespace

QWidget& FormSettingsWindow::form() {
    return m_form;
}
QString FormSettingsWindow::RootFolder() const {
    return m_form.JvDirectoryEdit1->Directory();
}
void FormSettingsWindow::setRootFolder(const QString& folder) {
    m_form.JvDirectoryEdit1->setDirectory(folder);
}
int FormSettingsWindow::OuterTabIndex() const {
    return m_form.PageControl_Range->TabIndex();
}
bool FormSettingsWindow::criterion(settings::Criterion which) const {
    return box(m_form, which)->Checked();
}
void FormSettingsWindow::setCriterion(settings::Criterion which, bool checked) {
    box(m_form, which)->setChecked(checked);
}
bool FormSettingsWindow::option(settings::Option which) const {
    return item(m_form, which)->Checked();
}
void FormSettingsWindow::setOption(settings::Option which, bool checked) {
    // Options are set through setCheckedSilently, unlike criteria, which go through setChecked.
    item(m_form, which)->setCheckedSilently(checked);
}
void FormSettingsWindow::showFlattenWarning() {
    // Rebuilds the flatten tab's warning label from the folder now shown in JvDirectoryListBox2.
    m_form.JvDirectoryListBox2Change();
}

void FormUndoWindow::setPanelText(int panel, const QString& text) {
    m_form.JvStatusBar1->setPanelText(panel, text);
}
void FormUndoWindow::setGaugeMinValue(int value) {
    m_form.Gauge1->setMinValue(value);
}
void FormUndoWindow::setGaugeMaxValue(int value) {
    m_form.Gauge1->setMaxValue(value);
}
void FormUndoWindow::setGaugeProgress(int value) {
    m_form.Gauge1->setProgress(value);
}
void FormUndoWindow::showGauge() {
    m_form.Gauge1->raise();
    m_form.Gauge1->show();
    // While the undo works, the run button stops it, as it stops a run.
    if (m_caption.isNull()) {
        m_caption = m_form.Button1->Caption();
        m_form.Button1->setCaption(sorting::RunningCaption);
    }
}
void FormUndoWindow::hideGauge() {
    m_form.Gauge1->hide();
    if (!m_caption.isNull())
        m_form.Button1->setCaption(std::exchange(m_caption, QString()));
}
// Refreshes all three lists, since an undo can change both files and folders under the root.
void FormUndoWindow::updateLists() {
    m_form.JvFileListBox1->Update();
    m_form.JvDirectoryListBox1->Update();
    m_form.JvDirectoryListBox2->Update();
}
